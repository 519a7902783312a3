// The server picker: a face showing the current label, and above it a list box of the
// automatic choice and the servers with their speeds.
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { ChevronIcon } from '../components/icons';
import type { Pick } from './homeModel';
import { AUTO_SELECT_LABEL, speedText, speedTone, type Server } from './servers';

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
  const rows = rowsOf(entries, automaticOffered);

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
      {open && <ListBox id={listId} rows={rows} face={face} onPick={pick} onClose={close} />}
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
        <span class="server-face-label">{face}</span>
        <ChevronIcon class="server-face-chevron" size={20} />
      </button>
    </div>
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
  const list = useRef<HTMLUListElement>(null);
  const [active, setActive] = useState(() => Math.max(0, rows.findIndex((row) => row.label === face)));
  const optionId = (index: number) => `${id}-option-${index}`;

  useEffect(() => list.current?.focus(), []);
  useEffect(() => {
    document.getElementById(optionId(active))?.scrollIntoView({ block: 'nearest' });
  }, [active]);

  const onKeyDown = (event: KeyboardEvent) => {
    const last = rows.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: Math.min(active + 1, last),
      ArrowUp: Math.max(active - 1, 0),
      Home: 0,
      End: last,
    };
    if (event.key in moves) setActive(moves[event.key]!);
    else if (event.key === 'Enter' && rows[active]) onPick(rows[active]);
    else if (event.key === 'Escape') onClose();
    else return;
    event.preventDefault();
  };

  return (
    <ul
      ref={list}
      id={id}
      class="server-options"
      role="listbox"
      aria-label="Servers"
      tabIndex={0}
      aria-activedescendant={rows.length > 0 ? optionId(active) : undefined}
      onKeyDown={onKeyDown}
    >
      {rows.map((row, index) => (
        <li
          key={row.server ? row.server.id : 'auto'}
          id={optionId(index)}
          role="option"
          aria-selected={row.label === face}
          class={index === active ? 'server-option active' : 'server-option'}
          onClick={() => onPick(row)}
        >
          <span>{row.label}</span>
          {row.server && <Speed speed={row.server.speed} />}
        </li>
      ))}
    </ul>
  );
}

function Speed({ speed }: { speed: number }) {
  const text = speedText(speed);
  return text ? <span class={`speed speed-${speedTone(speed)}`}>{text}</span> : null;
}
