// The server picker: a face showing the current label, and above it a list box of the
// automatic choice and the servers with their flags and delays. The list box puts only the rows
// in view (and a few beyond) into the document, so a subscription of thousands of servers opens
// as quickly as one of twenty; every row has the same height. A long list offers a search field;
// a toggle sorts it by delay.
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { ChevronIcon } from '../components/icons';
import { byDelay, delayOf, delayText, delayTone } from './delays';
import { countryName, countryOf, flagOf } from './flags';
import type { Pick } from './homeModel';
import { keyMove, rowWindow, scrollToReveal } from './listWindow';
import { searchOffered, searchServers } from './serverSearch';
import { AUTO_SELECT_LABEL, serverName, type Server } from './servers';

/** One row's height in px (8 px padding above and below a 24 px line), as in the style sheet. */
export const ROW_HEIGHT = 40;
/** The list's height in px before it is laid out (it then takes what the window leaves it). */
const LIST_HEIGHT = 150;
/** Rows rendered beyond each edge of the view, so a quick scroll shows no gap. */
const OVERSCAN = 5;

interface ServerListProps {
  entries: Server[];
  automaticOffered: boolean;
  open: boolean;
  face: string;
  /** The name `start` knows the connected server by; null while not connected to one. */
  connected: string | null;
  /** What the running delay test has done so far; null while none runs. */
  progress: string | null;
  onToggle(): void;
  onClose(): void;
  onPick(pick: Pick): void;
}

interface Shown {
  query: string;
  sorted: boolean;
}

function rowsOf(entries: Server[], automaticOffered: boolean, shown: Shown): Pick[] {
  const offered = searchOffered(entries.length) ? searchServers(entries, shown.query) : entries;
  const ordered = shown.sorted ? byDelay(offered) : offered;
  const servers = ordered.map((server) => ({ label: server.name, server }));
  const automatic = automaticOffered && !shown.query.trim();
  return automatic ? [{ label: AUTO_SELECT_LABEL, server: null }, ...servers] : servers;
}

export function ServerList(props: ServerListProps) {
  const { entries, automaticOffered, open, face, progress, onToggle, onClose, onPick } = props;
  const listId = useId();
  const faceButton = useRef<HTMLButtonElement>(null);
  const [shown, setShown] = useState<Shown>({ query: '', sorted: false });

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
      {open && (
        <div class="server-popup">
          <ListTools count={entries.length} shown={shown} onChange={setShown} onClose={close} />
          <ListBox
            id={listId}
            rows={rowsOf(entries, automaticOffered, shown)}
            face={face}
            connected={props.connected}
            onPick={pick}
            onClose={close}
          />
        </div>
      )}
      {progress && (
        <p class="delay-progress" role="status">
          {progress}
        </p>
      )}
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

interface ListToolsProps {
  count: number;
  shown: Shown;
  onChange(shown: Shown): void;
  onClose(): void;
}

/** The search field (for a long list) and the sort toggle above the rows. */
function ListTools({ count, shown, onChange, onClose }: ListToolsProps) {
  return (
    <div class="server-tools">
      {searchOffered(count) && (
        <input
          type="search"
          class="server-search"
          aria-label="Search servers by name, host or country"
          placeholder="Search"
          value={shown.query}
          onInput={(event) => onChange({ ...shown, query: event.currentTarget.value })}
          onKeyDown={(event) => {
            if (event.key === 'Escape') onClose();
          }}
        />
      )}
      <button
        type="button"
        class="server-sort"
        aria-pressed={shown.sorted}
        onClick={() => onChange({ ...shown, sorted: !shown.sorted })}
      >
        Sort by delay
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
  connected: string | null;
  onPick(row: Pick): void;
  onClose(): void;
}

function ListBox({ id, rows, face, connected, onPick, onClose }: ListBoxProps) {
  const list = useRef<HTMLDivElement>(null);
  const [active, setActive] = useState(() => Math.max(0, rows.findIndex((row) => row.label === face)));
  const [view, setView] = useState({ scrollTop: 0, height: LIST_HEIGHT });
  const optionId = (index: number) => `${id}-option-${index}`;
  const activeRow = Math.min(active, Math.max(0, rows.length - 1));

  useEffect(() => list.current?.focus(), []);
  // Keeps the active row in view, as the keyboard moves it and when the list opens on it.
  useLayoutEffect(() => {
    const box = list.current;
    if (!box) return;
    const height = box.clientHeight || LIST_HEIGHT;
    const revealed = scrollToReveal(activeRow, box.scrollTop, height, ROW_HEIGHT);
    if (revealed !== box.scrollTop) box.scrollTop = revealed;
    setView({ scrollTop: box.scrollTop, height });
  }, [activeRow, rows.length]);

  const onKeyDown = (event: KeyboardEvent) => {
    const moved = keyMove(event.key, activeRow, rows.length);
    if (moved !== undefined) setActive(moved);
    else if (event.key === 'Enter' && rows[activeRow]) onPick(rows[activeRow]);
    else if (event.key === 'Escape') onClose();
    else return;
    event.preventDefault();
  };

  const { first, last } = rowWindow(view.scrollTop, view.height, ROW_HEIGHT, rows.length, OVERSCAN);
  const shown = [];
  for (let index = first; index < last; ++index) shown.push(index);
  // The active row stays in the document for aria-activedescendant, wherever the view is.
  if (rows.length > 0 && (activeRow < first || activeRow >= last)) shown.push(activeRow);

  return (
    <div
      ref={list}
      id={id}
      class="server-options"
      role="listbox"
      aria-label="Servers"
      tabIndex={0}
      aria-activedescendant={rows.length > 0 ? optionId(activeRow) : undefined}
      onKeyDown={onKeyDown}
      onScroll={(event) => setView({ scrollTop: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight })}
    >
      {rows.length === 0 && <p class="server-none">No server matches</p>}
      <div class="server-options-track" role="none" style={{ height: `${rows.length * ROW_HEIGHT}px` }}>
        {shown.map((index) => {
          const row = rows[index]!;
          const isConnected = row.server !== null && serverName(row.server) === connected;
          return (
            <div
              key={row.server ? row.server.id : 'auto'}
              id={optionId(index)}
              role="option"
              aria-selected={row.label === face}
              aria-setsize={rows.length}
              aria-posinset={index + 1}
              class={`server-option${index === activeRow ? ' active' : ''}${isConnected ? ' connected' : ''}`}
              style={{ top: `${index * ROW_HEIGHT}px` }}
              onClick={() => onPick(row)}
            >
              <Name class="server-name" text={row.label} />
              {row.server && <Flag code={countryOf(row.server)} />}
              {isConnected && <ConnectedMark />}
              {row.server && <DelayText server={row.server} />}
            </div>
          );
        })}
      </div>
    </div>
  );
}

/** Drawn before the name (the style sheet orders it); read after it, as the country's name. */
function Flag({ code }: { code: string | null }) {
  const flag = code && flagOf(code);
  if (!code || !flag) return null;
  return (
    <span class="server-flag" role="img" aria-label={countryName(code) ?? code.toUpperCase()}>
      {flag}
    </span>
  );
}

/** The connected server's mark: a check and the word, not a colour alone. */
function ConnectedMark() {
  return (
    <span class="server-connected" title="Connected">
      <span aria-hidden="true">✓</span>
      <span class="visually-hidden">connected</span>
    </span>
  );
}

function DelayText({ server }: { server: Server }) {
  const delay = delayOf(server);
  return <span class={`speed speed-${delayTone(delay)}`}>{delayText(delay)}</span>;
}
