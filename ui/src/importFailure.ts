// How a subscription import (add_sub, replace_sub, update_sub) that failed says why: its error
// value is false, or {kind, sentence} with the reason in words for the user: "unreachable" when
// the service could not be reached at all, "no_subscription" for a refresh with none stored
// (servers added by hand only), which is no failure.

export interface ImportFailure {
  kind: 'unreachable' | 'no_subscription';
  sentence: string;
}

function sentenceOf(error: unknown, wanted: ImportFailure['kind']): string | null {
  if (typeof error !== 'object' || error === null) return null;
  const { kind, sentence } = error as Partial<ImportFailure>;
  return kind === wanted && typeof sentence === 'string' && sentence !== '' ? sentence : null;
}

/** The sentence of a service that could not be reached; null for any other failure. */
export const unreachableSentence = (error: unknown) => sentenceOf(error, 'unreachable');

/** The sentence of a refresh with no subscription to refresh; null for any other answer. */
export const noSubscriptionSentence = (error: unknown) => sentenceOf(error, 'no_subscription');
