// What a press on the power button does, decided from the screen's state alone.
import { isInfoEntry, serverName, type Server } from './servers';

/**
 * The server the user picked, known by its server name (`domain` holds `serverName`: the domain,
 * or the own name of a further server on its host): list positions change on every import.
 */
export interface ChosenServer {
  domain: string;
  name: string;
}

export interface PowerState {
  clashMode: boolean;
  connected: boolean;
  chosen: ChosenServer | null;
  servers: Server[];
}

export type PowerAction =
  | { action: 'open-list' }
  | { action: 'disconnect' }
  | { action: 'connect-automatic' }
  | { action: 'connect'; domain: string };

/**
 * The button turns the connection the other way from what the screen shows. It goes by the
 * screen's connected state rather than by a mark on the list entry, since speed tests and
 * refreshes replace the list while a core runs; a connection always lets itself be switched
 * off, whether or not its server is still listed.
 */
export function decidePower(state: PowerState, infoEntryDomain: string): PowerAction {
  if (state.connected) return { action: 'disconnect' };
  if (state.clashMode) return { action: 'connect-automatic' };
  const domain = state.chosen?.domain;
  const server = state.servers.find((entry) => serverName(entry) === domain);
  if (!server || isInfoEntry(server, infoEntryDomain)) return { action: 'open-list' };
  return { action: 'connect', domain: serverName(server) };
}
