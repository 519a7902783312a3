// The Logs view's pages of the day log: the back end reads a page of lines backwards from a
// byte offset (`get_log_lines`), so the view starts with the log's end and fetches older pages
// as the user scrolls up. At most a few pages stay in the document; a page dropped at the bottom
// is fetched again, the same lines, when the user scrolls back down.
import type { Invoke } from '../invoke';

/** One answer of `get_log_lines`. */
export interface LogPage {
  lines: string[];
  /** Byte offsets of the first line and just past the last one. */
  start: number;
  end: number;
  /** The log's size when read. */
  size: number;
  /** The real line number of the first line, from 1; null when the log could not be read. */
  first_line_number: number | null;
}

/** Lines per page: a few views' worth, so the first page renders as quickly as a small log. */
export const PAGE_LINES = 150;
export const MOST_PAGES = 3;

export type FetchLines = (before: number, maxLines: number) => Promise<LogPage>;

export const logLines =
  (invoke: Invoke): FetchLines =>
  (before, maxLines) =>
    invoke<LogPage>('get_log_lines', { before, max_lines: maxLines });

/** The end of the log: the page the view opens on. */
export const logTail = (fetch: FetchLines) => fetch(-1, PAGE_LINES);

/** Whether there are lines above the first page shown. */
export const hasOlder = (pages: LogPage[]) => pages.length > 0 && pages[0]!.start > 0;

/** `older` put above the pages; beyond the limit the bottom page leaves and is answered. */
export function addOlder(pages: LogPage[], older: LogPage): { pages: LogPage[]; dropped?: LogPage } {
  const all = [older, ...pages];
  return all.length > MOST_PAGES ? { pages: all.slice(0, -1), dropped: all.at(-1) } : { pages: all };
}

/** `newer` (a page dropped before) put below the pages; beyond the limit the top page leaves. */
export function addNewer(pages: LogPage[], newer: LogPage): LogPage[] {
  const all = [...pages, newer];
  return all.length > MOST_PAGES ? all.slice(1) : all;
}
