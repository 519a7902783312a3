// What the settings window's buttons send to the back end.
import type { Invoke } from '../invoke';
import { isValidSubscriptionAddress, withAccountPrefix } from '../start/subscription';

export interface SettingsEffects {
  invoke: Invoke;
  alert(text: string): void;
}

/** Replaces the saved subscription: everything is cleared first, then the new one imported. */
export async function saveSubscription(typed: string, accountPrefix: string, { invoke, alert }: SettingsEffects) {
  const sub = withAccountPrefix(typed, accountPrefix);
  if (!isValidSubscriptionAddress(sub)) return alert('Invalid subscription');
  let saved = false;
  try {
    await invoke('clear');
    saved = (await invoke('add_sub', { sub })) === true;
  } catch (error) {
    console.error('Error:', error);
  }
  alert(saved ? 'Subscription saved successfully' : 'Failed to save subscription');
}

export async function loadManualServers(invoke: Invoke): Promise<string[]> {
  try {
    return await invoke<string[]>('get_manual_servers');
  } catch (error) {
    console.error('Error:', error);
    return [];
  }
}

/** Deletes the link at `position` of the list as last loaded and answers the fresh list. */
export async function deleteManualServer(position: number, { invoke, alert }: SettingsEffects): Promise<string[]> {
  try {
    await invoke('delete_manual_server', { server: position });
    alert('Server deleted successfully');
  } catch (error) {
    // A refused delete is not reported as done; the reloaded list shows what is stored.
    console.error('Error:', error);
  }
  return loadManualServers(invoke);
}
