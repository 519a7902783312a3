// The home screen's refresh of the subscription as the back end answers it: the user's own
// (update_sub) and the one its timer makes (the "subscription_refresh" event), both worded alike.
import type { Invoke } from '../invoke';
import { logError } from '../logError';
import { noSubscriptionSentence, unreachableSentence } from '../importFailure';
import { REFRESH_FAILED, SERVERS_KEPT } from './homeTexts';

/** How a refresh ended, as the back end's "subscription_refresh" event tells it. */
export interface RefreshNews {
  ok: boolean;
  /** The import's error value when it failed. */
  error?: unknown;
}

export type RefreshAnswer = { kind: 'refreshed' } | { kind: 'nothing-to-refresh' | 'failed'; text: string };

/** Why a refresh failed, for the user: the service could not be reached and why, or it sent no list. */
export function refreshFailureText(error: unknown): string {
  const unreachable = unreachableSentence(error);
  return unreachable ? `${unreachable} ${SERVERS_KEPT}` : REFRESH_FAILED;
}

/** Imports the subscription again: refreshed, nothing to refresh (no subscription), or failed and why. */
export async function updateSubscription(invoke: Invoke): Promise<RefreshAnswer> {
  try {
    if ((await invoke('update_sub')) === true) return { kind: 'refreshed' };
  } catch (error) {
    const none = noSubscriptionSentence(error);
    if (none) return { kind: 'nothing-to-refresh', text: none };
    logError(error);
    return { kind: 'failed', text: refreshFailureText(error) };
  }
  return { kind: 'failed', text: REFRESH_FAILED };
}
