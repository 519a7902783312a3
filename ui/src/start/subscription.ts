// What the user may enter as a subscription on the start screen and in the settings window.

const SCHEMES = ['https://', 'http://'];
// Possible lengths of the top-level part read so far, as bits 0 to 6 of a mask.
const TOP_LEVEL_LENGTHS = 0b1111111;
const TOP_LEVEL_COMPLETE = 0b1111100; // lengths 2 to 6

const isLower = (c: string) => c >= 'a' && c <= 'z';
const isDigit = (c: string) => c >= '0' && c <= '9';
const isHostChar = (c: string) => isLower(c) || isDigit(c) || c === '.' || c === '-';
const isTopLevelChar = (c: string) => isLower(c) || c === '.';
const isWordChar = (c: string) => isLower(c) || isDigit(c) || (c >= 'A' && c <= 'Z') || c === '_';
const isPathChar = (c: string) => isWordChar(c) || c === '/' || c === '.' || c === '-';

/**
 * True when `text` is an optional http(s) scheme, a lower-case host of the form
 * `name.tld` (name: letters, digits, dots, hyphens; tld: 2 to 6 letters or dots), then a path
 * of slashes, word characters, dots and hyphens.
 *
 * The host's last dot may be any dot of the text, so a backtracking regular expression can
 * take far more than linear time on a long near-miss. This runs the equivalent automaton over
 * the set of states it can be in, one pass, a bounded amount of work per character.
 */
export function isValidSubscriptionAddress(text: string): boolean {
  const scheme = SCHEMES.find((prefix) => text.startsWith(prefix)) ?? '';
  // Without its scheme such a text could not match either: ':' is allowed nowhere else.
  const rest = text.slice(scheme.length);

  let inHost = false; // everything so far is host characters (one or more)
  let topLevel = 0; // possible top-level lengths after a dot that may end the host
  let inPath = false;
  for (let i = 0; i < rest.length; i++) {
    const c = rest[i]!;
    const pathMayGrow: boolean = inPath || (topLevel & TOP_LEVEL_COMPLETE) !== 0;
    const topLevelMayStart = inHost && c === '.';
    inPath = pathMayGrow && isPathChar(c);
    topLevel = isTopLevelChar(c) ? (topLevel << 1) & TOP_LEVEL_LENGTHS : 0;
    if (topLevelMayStart) topLevel |= 1;
    inHost = (inHost || i === 0) && isHostChar(c);
    if (!inHost && topLevel === 0 && !inPath) return false;
  }
  return inPath || (topLevel & TOP_LEVEL_COMPLETE) !== 0;
}

/**
 * Turns what the user typed into the subscription address to send: trimmed, and a bare
 * account key gets the service's account address in front of it.
 */
export function withAccountPrefix(typed: string, accountPrefix: string): string {
  const trimmed = typed.trim();
  return typed.includes('https://') ? trimmed : accountPrefix + trimmed;
}

export type SubmitDecision =
  | { action: 'switch-to-manual' }
  | { action: 'send'; sub: string }
  | { action: 'refuse' };

/** What submitting the start screen's form does with the stored text. */
export function decideSubmit(text: string, manualMode: boolean, accountPrefix: string): SubmitDecision {
  if (manualMode) return { action: 'send', sub: text.trim() };
  if (text.toLowerCase() === 'manual') return { action: 'switch-to-manual' };
  const sub = withAccountPrefix(text, accountPrefix);
  return isValidSubscriptionAddress(sub) ? { action: 'send', sub } : { action: 'refuse' };
}
