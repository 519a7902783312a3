// The arithmetic of a list box that puts only its visible rows (and a few beyond) into the
// document: every row has the same height, so positions follow from the index alone.

/** Rows [first, last) to render. */
export interface RowWindow {
  first: number;
  last: number;
}

/** The rows a viewport of `viewport` px scrolled to `scrollTop` shows, `overscan` more each way. */
export function rowWindow(scrollTop: number, viewport: number, rowHeight: number, count: number, overscan: number): RowWindow {
  const top = Math.max(0, Math.floor(scrollTop / rowHeight));
  const bottom = Math.ceil((Math.max(0, scrollTop) + viewport) / rowHeight);
  return { first: Math.max(0, top - overscan), last: Math.min(count, bottom + overscan) };
}

/** The scroll offset that brings row `index` fully into view, moving as little as possible. */
export function scrollToReveal(index: number, scrollTop: number, viewport: number, rowHeight: number): number {
  const rowTop = index * rowHeight;
  if (rowTop < scrollTop) return rowTop;
  if (rowTop + rowHeight > scrollTop + viewport) return rowTop + rowHeight - viewport;
  return scrollTop;
}

/** The row a navigation key moves to from `active`; undefined for other keys. */
export function keyMove(key: string, active: number, count: number): number | undefined {
  const last = Math.max(0, count - 1);
  switch (key) {
    case 'ArrowDown':
      return Math.min(active + 1, last);
    case 'ArrowUp':
      return Math.max(active - 1, 0);
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return undefined;
  }
}
