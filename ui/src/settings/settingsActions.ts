// What the settings window's buttons send to the back end.
import type { Invoke } from '../invoke';
import { isValidSubscriptionAddress, withAccountPrefix } from '../start/subscription';
import { logError } from '../logError';
import { unreachableSentence } from '../importFailure';
import { addLinks, addedSentence, readPasted } from '../servers/pastedLinks';
import type { AddOutcome } from '../servers/pastedLinks';

export interface SettingsEffects {
  invoke: Invoke;
  alert(text: string): void;
}

const KEPT = 'Your previous subscription was kept.';

/**
 * Replaces the saved subscription with the typed one. The back end swaps the servers only once
 * the new list was fetched and imported, so a failure keeps the previous subscription; one where
 * the service could not be reached says why. Answers whether it was saved.
 */
export async function saveSubscription(typed: string, accountPrefix: string, { invoke, alert }: SettingsEffects) {
  const sub = withAccountPrefix(typed, accountPrefix);
  if (!isValidSubscriptionAddress(sub)) {
    alert('Invalid subscription');
    return false;
  }
  let saved = false;
  let why = 'Failed to save subscription.';
  try {
    saved = (await invoke('replace_sub', { sub })) === true;
  } catch (error) {
    logError(error);
    why = unreachableSentence(error) ?? why;
  }
  alert(saved ? 'Subscription saved successfully' : `${why} ${KEPT}`);
  return saved;
}

/** The alert after an Add: as before for one link, a count for a list. */
function addedAlert({ added, refused }: AddOutcome): string {
  if (added === 0) return 'Failed to add server';
  if (added === 1 && refused.length === 0) return 'Server added successfully';
  return refused.length === 0 ? addedSentence(added) : `${addedSentence(added)} ${refused.length} not added.`;
}

/**
 * Adds the typed share link, or each link of a typed list (lines, or base64), reloads the list
 * of manual servers and says how many were added; the outcome names each refused link.
 */
export async function addManualServers(typed: string, { invoke, alert }: SettingsEffects) {
  const pasted = readPasted(typed);
  const links = pasted.kind === 'none' ? [typed.trim()] : pasted.links;
  const outcome = await addLinks(links, invoke);
  const servers = await loadManualServers(invoke);
  alert(addedAlert(outcome));
  return { outcome, servers };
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
