// What a press on the power button does, decided from the screen's state alone.
import { isInfoEntry, type Server } from './servers';

export interface ChosenServer {
  id: number;
  name: string;
  speed: number;
}

export interface PowerState {
  ready: boolean;
  clashMode: boolean;
  connected: boolean;
  chosen: ChosenServer | null;
  servers: Server[];
}

export type PowerAction =
  | { action: 'none' }
  | { action: 'open-list' }
  | { action: 'disconnect' }
  | { action: 'connect-automatic' }
  | { action: 'connect'; domain: string };

/**
 * The button turns the connection the other way from what the screen last did. It goes by the
 * screen's connected state rather than by a mark on the list entry, since speed tests replace
 * the list (and its marks) while a core runs.
 */
export function decidePower(state: PowerState, infoEntryDomain: string): PowerAction {
  if (!state.ready) return { action: 'none' };
  if (state.clashMode) return { action: state.connected ? 'disconnect' : 'connect-automatic' };
  if (!state.chosen) return { action: 'open-list' };
  const chosenId = state.chosen.id;
  const server = state.servers.find((entry) => entry.id === chosenId);
  if (!server || isInfoEntry(server, infoEntryDomain)) return { action: 'open-list' };
  return state.connected ? { action: 'disconnect' } : { action: 'connect', domain: server.domain };
}
