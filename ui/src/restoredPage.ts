// While every window is hidden the shell may let their pages go, and make them again, at the
// address they were at, when a window is shown. A screen keeps what the user would miss (what
// the back end does not hold) with `keepOnRelease`; the page made again takes it back with
// `takeRestoredPage`, which also replays the back end's news sent while no page was there.
import { askShell } from './invoke';
import { logError } from './logError';

interface RestoredPage {
  state: unknown;
  events: { type: string; detail: unknown }[];
}

declare global {
  interface Window {
    /** Called by the shell just before it lets the page go; answers what to keep. */
    kvqSaveState?: () => unknown;
  }
}

/** Makes `save` answer what this page keeps; returns the function that stops it. */
export function keepOnRelease(save: () => unknown): () => void {
  window.kvqSaveState = save;
  return () => {
    if (window.kvqSaveState === save) delete window.kvqSaveState;
  };
}

/**
 * Hands `restore` what the page before this one kept (nothing for a page made for the first
 * time), then dispatches again on `window` the news held for it: call it once the screen listens.
 */
export async function takeRestoredPage<T>(
  restore: (kept: T) => void,
  ask: (name: string) => Promise<unknown> = askShell,
): Promise<void> {
  let page: RestoredPage | null = null;
  try {
    page = (await ask('restored_page')) as RestoredPage | null;
  } catch (error) {
    logError(error);
  }
  if (page?.state !== null && page?.state !== undefined) restore(page.state as T);
  for (const event of page?.events ?? []) window.dispatchEvent(new CustomEvent(event.type, { detail: event.detail }));
}
