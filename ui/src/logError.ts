// The page's one way to log a failure it carries on past: "Error:" (or "Error fetching servers:"
// and the like, naming what failed) and the failure, on the web engine's console.

/** Logs `error`; `doing` names what was being done when it came ("fetching servers"). */
export function logError(error: unknown, doing?: string): void {
  console.error(doing ? `Error ${doing}:` : 'Error:', error);
}
