// The day log with its real line numbers; a click on a line selects that whole line. It opens
// on the log's end and holds only a few pages of lines, however big the log: scrolling near the
// top fetches older lines, scrolling back down fetches again what was let go.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { addNewer, addOlder, hasOlder, PAGE_LINES, type FetchLines, type LogPage } from './logPages';
import { logError } from '../logError';

/** How near an edge (in px) the view may come before the next page is fetched. */
const EDGE = 600;

/** A line shown before a change of pages and where it was, to keep it in place after. */
interface Anchor {
  key: string;
  offset: number;
}

export function LogViewer({ tail, fetchLines }: { tail: LogPage | null; fetchLines: FetchLines }) {
  const box = useRef<HTMLDivElement>(null);
  const [pages, setPages] = useState<LogPage[]>([]);
  const below = useRef<LogPage[]>([]);
  const busy = useRef(false);
  const anchor = useRef<Anchor | null>(null);

  // A new tail (opening, or the ⟳ button) starts afresh at the bottom.
  useLayoutEffect(() => {
    below.current = [];
    anchor.current = null;
    setPages(tail ? [tail] : []);
  }, [tail]);

  useLayoutEffect(() => {
    const view = box.current;
    if (!view) return;
    if (anchor.current) restore(view, anchor.current);
    else view.scrollTop = view.scrollHeight;
    anchor.current = null;
    busy.current = false;
  }, [pages]);

  const change = async (load: () => Promise<(current: LogPage[]) => LogPage[]>) => {
    const view = box.current;
    if (busy.current || !view) return;
    busy.current = true;
    try {
      const update = await load();
      anchor.current = firstLineInView(view);
      setPages(update);
    } catch (error) {
      logError(error);
      busy.current = false;
    }
  };

  const onScroll = () => {
    const view = box.current!;
    if (view.scrollTop < EDGE && hasOlder(pages)) {
      void change(async () => {
        const older = await fetchLines(pages[0]!.start, PAGE_LINES);
        return (current) => {
          const { pages: kept, dropped } = addOlder(current, older);
          if (dropped) below.current.push(dropped);
          return kept;
        };
      });
    } else if (view.scrollHeight - view.scrollTop - view.clientHeight < EDGE && below.current.length > 0) {
      void change(async () => {
        const dropped = below.current.at(-1)!;
        const newer = await fetchLines(dropped.end, dropped.lines.length);
        below.current.pop();
        return (current) => addNewer(current, newer);
      });
    }
  };

  const lastNumber = pages.length ? (pages.at(-1)!.first_line_number ?? 0) + pages.at(-1)!.lines.length : 0;
  const numberWidth = `calc(${String(lastNumber).length}ch + 0.8em)`;
  return (
    <div ref={box} class="log-viewer" role="region" aria-label="Log" tabIndex={0} onScroll={onScroll}>
      <ol class="log-lines">
        {pages.map((page) =>
          page.lines.map((line, index) => (
            <li key={`${page.start}:${index}`} data-key={`${page.start}:${index}`}>
              <span class="log-number" aria-hidden="true" style={{ width: numberWidth }}>
                {page.first_line_number === null ? '' : page.first_line_number + index}
              </span>
              <span class="log-text" onClick={selectLine}>
                {line}
              </span>
            </li>
          )),
        )}
      </ol>
    </div>
  );
}

function selectLine(event: MouseEvent) {
  window.getSelection()?.selectAllChildren(event.currentTarget as HTMLElement);
}

function firstLineInView(view: HTMLElement): Anchor | null {
  const top = view.getBoundingClientRect().top;
  for (const line of view.querySelectorAll<HTMLElement>('li[data-key]')) {
    const offset = line.getBoundingClientRect().top - top;
    if (offset + line.offsetHeight > 0) return { key: line.dataset.key!, offset };
  }
  return null;
}

function restore(view: HTMLElement, anchor: Anchor) {
  const line = view.querySelector<HTMLElement>(`li[data-key="${anchor.key}"]`);
  if (!line) return;
  view.scrollTop += line.getBoundingClientRect().top - view.getBoundingClientRect().top - anchor.offset;
}
