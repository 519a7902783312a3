// The Logs view's pages: older ones go on top, and the view holds only a few at a time.
import { describe, expect, it } from 'vitest';
import { addNewer, addOlder, hasOlder, MOST_PAGES, type LogPage } from '../src/settings/logPages';

const page = (start: number): LogPage => ({ lines: [`at ${start}`], start, end: start + 10, size: 100, first_line_number: start / 10 + 1 });

describe('log pages', () => {
  it('puts older pages on top and lets the bottom one go beyond the limit', () => {
    let pages = [page(90)];
    const dropped: LogPage[] = [];
    for (let start = 80; start >= 90 - 10 * MOST_PAGES; start -= 10) {
      const next = addOlder(pages, page(start));
      pages = next.pages;
      if (next.dropped) dropped.push(next.dropped);
    }
    expect(pages.map((p) => p.start)).toEqual([60, 70, 80]);
    expect(dropped.map((p) => p.start)).toEqual([90]);
    expect(hasOlder(pages)).toBe(true);
  });

  it('brings a dropped page back below and lets the top one go', () => {
    expect(addNewer([page(60), page(70), page(80)], page(90)).map((p) => p.start)).toEqual([70, 80, 90]);
  });

  it('knows when the first line of the log is shown', () => {
    expect(hasOlder([page(0), page(10)])).toBe(false);
    expect(hasOlder([])).toBe(false);
  });
});
