// How a subscription import (add_sub, replace_sub, update_sub) that failed says why: its error
// value is false, or, when the service could not be reached at all,
// {kind: "unreachable", sentence} with the reason in words for the user.

export interface Unreachable {
  kind: 'unreachable';
  sentence: string;
}

/** The sentence of a service that could not be reached; null for any other failure. */
export function unreachableSentence(error: unknown): string | null {
  if (typeof error !== 'object' || error === null) return null;
  const { kind, sentence } = error as Partial<Unreachable>;
  return kind === 'unreachable' && typeof sentence === 'string' && sentence !== '' ? sentence : null;
}
