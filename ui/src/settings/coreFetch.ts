// Getting, updating and swapping back a proxy core from the Info tab: the calls, and the texts
// the tab shows for a fetch's progress and its outcome.
import { onBackEndEvent } from '../backEndEvents';
import { invoke } from '../invoke';

/** One core as check_core_updates reports it. */
export interface CoreUpdate {
  name: string;
  path: string | null;
  version: string | null;
  source: 'program' | 'cores' | 'path' | null;
  replaceable: boolean;
  has_previous: boolean;
  latest: string | null;
  newer: boolean;
  error: string | null;
}

/** A "kvq:core_fetch" event. */
export interface FetchProgress {
  name: string;
  stage: 'lookup' | 'download' | 'install' | 'done' | 'failed';
  received?: number;
  total?: number;
  error?: string;
}

interface Installed {
  name: string;
  tag?: string;
  version: string | null;
  in_use: boolean;
}

const PLACES = { program: 'beside the program', path: 'on PATH', cores: 'in the data folder' };

/** Where a core the program may not replace came from. */
export function systemCoreNote(core: CoreUpdate): string | null {
  if (core.replaceable || core.source === null || core.source === 'cores') return null;
  return `${core.name} is ${PLACES[core.source]}: it belongs to the system or its package manager, and the program does not replace it.`;
}

/** "1.2 of 12.5 MB" (or "340 KB received" while the size is unknown). */
export function progressText(progress: FetchProgress): string {
  if (progress.stage === 'lookup') return 'Looking up the latest release…';
  if (progress.stage === 'install') return 'Checking and installing…';
  const received = progress.received ?? 0;
  const total = progress.total ?? 0;
  const size = (bytes: number) => (bytes >= 1e6 ? `${(bytes / 1e6).toFixed(1)} MB` : `${Math.round(bytes / 1e3)} KB`);
  return total > 0 ? `${size(received)} of ${size(total)}` : `${size(received)} received`;
}

function installedText(result: Installed, what: string): string {
  const later = result.in_use ? ' The running connection goes on as it is; this version is used from the next connect.' : '';
  return `${what}: ${result.version ?? 'version unknown'}.${later}`;
}

/** How a fetch ended: whether the core is now installed, and the text to show. */
export interface FetchOutcome {
  installed: boolean;
  text: string;
}

/** Fetches `name` and tells `onProgress` its events. */
export async function fetchCore(name: string, onProgress: (progress: FetchProgress) => void): Promise<FetchOutcome> {
  const unsubscribe = onBackEndEvent<FetchProgress>('core_fetch', (progress) => {
    if (progress.name === name) onProgress(progress);
  });
  try {
    return { installed: true, text: installedText(await invoke<Installed>('get_core', { name }), `Installed ${name}`) };
  } catch (error) {
    return { installed: false, text: String(error) };
  } finally {
    unsubscribe();
  }
}

/** Fetches `name` and tells `onProgress` its events; resolves with the text to show. */
export async function getCore(name: string, onProgress: (progress: FetchProgress) => void): Promise<string> {
  return (await fetchCore(name, onProgress)).text;
}

export function cancelFetch(name: string): Promise<unknown> {
  return invoke('cancel_core_fetch', { name });
}

export async function usePrevious(name: string): Promise<string> {
  try {
    return installedText(await invoke<Installed>('use_previous_core', { name }), `Back to the previous ${name}`);
  } catch (error) {
    return String(error);
  }
}

export function checkUpdates(): Promise<CoreUpdate[]> {
  noteUpdatesChecked();
  return invoke<CoreUpdate[]>('check_core_updates');
}

// The Info tab looks for newer releases by itself at most once a day; the time of the last look
// is kept in the page's storage, or for this run only where the page has none.
const DAY_MS = 24 * 60 * 60 * 1000;
const CHECKED_AT = 'kvq.coreUpdatesCheckedAt';
let checkedThisRun = 0;

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function noteUpdatesChecked(now = Date.now()) {
  checkedThisRun = now;
  try {
    storage()?.setItem(CHECKED_AT, String(now));
  } catch {
    // a full or refused storage: this run still remembers
  }
}

/** Whether the daily look is due: never looked, looked a day ago or more, or a time ahead of the
 * clock (set while the clock was wrong). */
export function dailyCheckDue(now = Date.now()): boolean {
  const kept = storage();
  const stored = kept ? Number(kept.getItem(CHECKED_AT) ?? 0) : checkedThisRun;
  const last = Number.isFinite(stored) ? stored : 0;
  return last <= 0 || last > now || now - last >= DAY_MS;
}
