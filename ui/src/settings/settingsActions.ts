// What the settings window's buttons send to the back end.
import type { Invoke } from '../invoke';
import { isValidSubscriptionAddress, withAccountPrefix } from '../start/subscription';
import { logError } from '../logError';

export interface SettingsEffects {
  invoke: Invoke;
  alert(text: string): void;
}

/**
 * Replaces the saved subscription with the typed one. The back end swaps the servers only once
 * the new list was fetched and imported, so a failure keeps the previous subscription. Answers
 * whether it was saved.
 */
export async function saveSubscription(typed: string, accountPrefix: string, { invoke, alert }: SettingsEffects) {
  const sub = withAccountPrefix(typed, accountPrefix);
  if (!isValidSubscriptionAddress(sub)) {
    alert('Invalid subscription');
    return false;
  }
  let saved = false;
  try {
    saved = (await invoke('replace_sub', { sub })) === true;
  } catch (error) {
    logError(error);
  }
  alert(saved ? 'Subscription saved successfully' : 'Failed to save subscription. Your previous subscription was kept.');
  return saved;
}

/**
 * Adds a share link, reloads the list of manual servers and says whether the link was added.
 * The white space around a pasted link (a line feed, a blank) is not part of it.
 */
export async function addManualServer(typed: string, { invoke, alert }: SettingsEffects) {
  let added = false;
  try {
    added = (await invoke('add_server', { s: typed.trim() })) === true;
  } catch (error) {
    logError(error);
  }
  const servers = await loadManualServers(invoke);
  alert(added ? 'Server added successfully' : 'Failed to add server');
  return { added, servers };
}

export async function loadManualServers(invoke: Invoke): Promise<string[]> {
  try {
    return await invoke<string[]>('get_manual_servers');
  } catch (error) {
    logError(error);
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
    logError(error);
  }
  return loadManualServers(invoke);
}
