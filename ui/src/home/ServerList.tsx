// The server picker: a face showing the current label, and above it a list box of the
// automatic choice and the servers with their speeds. The list box puts only the rows in view
// (and a few beyond) into the document, so a subscription of thousands of servers opens as
// quickly as one of twenty; every row has the same height.
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { ChevronIcon } from '../components/icons';
import type { Pick } from './homeModel';
import { keyMove, rowWindow, scrollToReveal } from './listWindow';
import { AUTO_SELECT_LABEL, speedText, speedTone, type Server } from './servers';

/** One row's height in px (8 px padding above and below a 24 px line), as in the style sheet. */
export const ROW_HEIGHT = 40;
/** The open list's greatest height in px, as in the style sheet. */
const LIST_HEIGHT = 150;
/** Rows rendered beyond each edge of the view, so a quick scroll shows no gap. */
const OVERSCAN = 5;

interface ServerListProps {
  entries: Server[];
  automaticOffered: boolean;
  open: boolean;
  face: string;
  onToggle(): void;
  onClose(): void;
  onPick(pick: Pick): void;
}

function rowsOf(entries: Server[], automaticOffered: boolean): Pick[] {
  const servers = entries.map((server) => ({ label: server.name, server }));
  return automaticOffered ? [{ label: AUTO_SELECT_LABEL, server: null }, ...servers] : servers;
}

export function ServerList({ entries, automaticOffered, open, face, onToggle, onClose, onPick }: ServerListProps) {
  const listId = useId();
  const faceButton = useRef<HTMLButtonElement>(null);

  const pick = (row: Pick) => {
    onPick(row);
    faceButton.current?.focus();
  };
  const close = () => {
    onClose();
    faceButton.current?.focus();
  };

  return (
    <div class="server-list">
      {open && <ListBox id={listId} rows={rowsOf(entries, automaticOffered)} face={face} onPick={pick} onClose={close} />}
      <button
        ref={faceButton}
        type="button"
        class="server-face"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={onToggle}
        onKeyDown={(event) => {
          if ((event.key === 'ArrowUp' || event.key === 'ArrowDown') && !open) {
            event.preventDefault();
            onToggle();
          }
        }}
      >
        <Name class="server-face-label" text={face} />
        <ChevronIcon class="server-face-chevron" size={20} />
      </button>
    </div>
  );
}

/** A server's name, isolated from the text around it (its direction controls stay inside the
 * <bdi>), cut with an ellipsis when too long and shown whole as a tooltip. */
function Name({ text, class: className }: { text: string; class: string }) {
  return (
    <span class={className} title={text}>
      <bdi>{text}</bdi>
    </span>
  );
}

interface ListBoxProps {
  id: string;
  rows: Pick[];
  face: string;
  onPick(row: Pick): void;
  onClose(): void;
}

function ListBox({ id, rows, face, onPick, onClose }: ListBoxProps) {
  const list = useRef<HTMLDivElement>(null);
  const [active, setActive] = useState(() => Math.max(0, rows.findIndex((row) => row.label === face)));
  const [scrollTop, setScrollTop] = useState(0);
  const optionId = (index: number) => `${id}-option-${index}`;

  useEffect(() => list.current?.focus(), []);
  // Keeps the active row in view, as the keyboard moves it and when the list opens on it.
  useLayoutEffect(() => {
    const box = list.current;
    if (!box) return;
    const revealed = scrollToReveal(active, box.scrollTop, box.clientHeight || LIST_HEIGHT, ROW_HEIGHT);
    if (revealed !== box.scrollTop) box.scrollTop = revealed;
    setScrollTop(box.scrollTop);
  }, [active]);

  const onKeyDown = (event: KeyboardEvent) => {
    const moved = keyMove(event.key, active, rows.length);
    if (moved !== undefined) setActive(moved);
    else if (event.key === 'Enter' && rows[active]) onPick(rows[active]);
    else if (event.key === 'Escape') onClose();
    else return;
    event.preventDefault();
  };

  const { first, last } = rowWindow(scrollTop, LIST_HEIGHT, ROW_HEIGHT, rows.length, OVERSCAN);
  const shown = [];
  for (let index = first; index < last; ++index) shown.push(index);
  // The active row stays in the document for aria-activedescendant, wherever the view is.
  if (rows.length > 0 && (active < first || active >= last)) shown.push(active);

  return (
    <div
      ref={list}
      id={id}
      class="server-options"
      role="listbox"
      aria-label="Servers"
      tabIndex={0}
      aria-activedescendant={rows.length > 0 ? optionId(active) : undefined}
      onKeyDown={onKeyDown}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <div class="server-options-track" role="none" style={{ height: `${rows.length * ROW_HEIGHT}px` }}>
        {shown.map((index) => {
          const row = rows[index]!;
          return (
            <div
              key={row.server ? row.server.id : 'auto'}
              id={optionId(index)}
              role="option"
              aria-selected={row.label === face}
              aria-setsize={rows.length}
              aria-posinset={index + 1}
              class={index === active ? 'server-option active' : 'server-option'}
              style={{ top: `${index * ROW_HEIGHT}px` }}
              onClick={() => onPick(row)}
            >
              <Name class="server-name" text={row.label} />
              {row.server && <Speed speed={row.server.speed} />}
            </div>
          );
        })}
      </div>
    </div>
  );
}

function Speed({ speed }: { speed: number }) {
  const text = speedText(speed);
  return text ? <span class={`speed speed-${speedTone(speed)}`}>{text}</span> : null;
}
