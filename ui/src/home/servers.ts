// The server records the back end answers, and the rules of how the home screen shows them.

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

export function speedText(speed: number): string {
  if (speed < 0) return '';
  if (speed === 0) return '... ms';
  return `${speed} ms`;
}

export type SpeedTone = 'grey' | 'green' | 'orange' | 'red';

/** The colour class of a speed (the colours themselves are in the style sheet). */
export function speedTone(speed: number): SpeedTone {
  if (speed <= 0) return 'grey';
  if (speed <= 200) return 'green';
  if (speed <= 400) return 'orange';
  return 'red';
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** The information entry's name, or else today's date as dd.mm.yyyy. */
export function expiryText(servers: Server[], infoEntryDomain: string, today: Date): string {
  const info = servers.find((server) => isInfoEntry(server, infoEntryDomain));
  if (info?.name) return info.name;
  const year = String(today.getFullYear()).padStart(4, '0');
  return `${twoDigits(today.getDate())}.${twoDigits(today.getMonth() + 1)}.${year}`;
}
