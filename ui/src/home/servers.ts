// The server records the back end answers, and the rules of how the home screen shows them.
import { shownText } from '../components/OutsideText';

export interface Server {
  id: number;
  name: string;
  domain: string;
  port: number;
  /** 0: not measured yet, negative: the test failed, positive: delay in milliseconds */
  speed: number;
  is_running: boolean;
  country_code: string;
  /** A further server on the same host has a name of its own (HOST:PORT); absent otherwise. */
  server?: string;
  /** The last real-delay test through the server: ms, null when it did not answer; absent when never measured. */
  real_delay?: number | null;
}

/** What `start` and `set_selected_server` take for the server: its own name, else its domain. */
export const serverName = (server: Server) => server.server ?? server.domain;

export const AUTO_SELECT_LABEL = '🚀 Auto select';

/** The subscription's information entry carries the expiry text, it is not a server. */
export const isInfoEntry = (server: Server, infoEntryDomain: string) =>
  server.domain === infoEntryDomain;

/** The servers the list offers, in the order received, never sorted. */
export const listedServers = (servers: Server[], infoEntryDomain: string) =>
  servers.filter((server) => !isInfoEntry(server, infoEntryDomain));

/** What the list's face reads: the picked or restored label, else the list's condition. */
export function faceText(label: string | null, entries: Server[], testing: boolean): string {
  if (label) return label;
  if (entries.length === 0) return 'No servers';
  if (testing) return 'Testing speed...';
  return entries.every((server) => server.speed < 0) ? 'No server answered' : 'Select a server';
}

export interface Expiry {
  /** The information entry's name, as the service sends it. */
  text: string;
  /** The date in it has passed (the day itself still counts). */
  expired: boolean;
}

// A date in the name: day.month.year ("31.12.2026") or year-month-day ("2026-12-31").
const DAY_MONTH_YEAR = /(?<!\d)(\d{1,2})\.(\d{1,2})\.(\d{4})(?!\d)/;
const YEAR_MONTH_DAY = /(?<!\d)(\d{4})-(\d{1,2})-(\d{1,2})(?!\d)/;

/** The last day named in `text`, at local midnight; null when there is no real date in it. */
export function dateIn(text: string): Date | null {
  const dmy = DAY_MONTH_YEAR.exec(text);
  const ymd = dmy ? null : YEAR_MONTH_DAY.exec(text);
  if (!dmy && !ymd) return null;
  const [year, month, day] = dmy ? [dmy[3], dmy[2], dmy[1]].map(Number) : ymd!.slice(1, 4).map(Number);
  const date = new Date(year!, month! - 1, day!);
  const real = date.getFullYear() === year && date.getMonth() === month! - 1 && date.getDate() === day;
  return real ? date : null;
}

const startOfDay = (day: Date) => new Date(day.getFullYear(), day.getMonth(), day.getDate());

/**
 * What the expiry line shows: the information entry's name, and whether the date in it has
 * passed; null without an information entry with a name (no date is made up then).
 */
export function expiry(servers: Server[], infoEntryDomain: string, today: Date): Expiry | null {
  const info = servers.find((server) => isInfoEntry(server, infoEntryDomain));
  if (!info?.name) return null;
  const until = dateIn(shownText(info.name));
  return { text: info.name, expired: until !== null && until < startOfDay(today) };
}
