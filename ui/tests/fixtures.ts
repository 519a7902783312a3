import type { Server } from '../src/home/servers';
import type { ConnectionEvent } from '../src/connection';

export const INFO_DOMAIN = 'info.example.com';

export function server(id: number, name: string, speed = 0, domain = `s${id}.example.net`): Server {
  return { id, name, domain, port: 443, speed, is_running: false, country_code: name.slice(0, 2) };
}

export const infoEntry = (name: string, id = 9) => server(id, name, 0, INFO_DOMAIN);

/** What `get_connection` answers, and the "connection" event carries. */
export const connection = (change: Partial<ConnectionEvent> = {}): ConnectionEvent => ({
  serving: false,
  connecting: false,
  mode: null,
  server: null,
  problem: null,
  reachable: null,
  checked_at: null,
  all_programs: false,
  all_programs_problem: null,
  resolved_direct: false,
  missing_core: null,
  ...change,
});

export const servingXray = (server: string) => connection({ serving: true, mode: 'xray', server });
export const servingClash = connection({ serving: true, mode: 'clash' });

/** A promise and the function that settles it, for answers a test holds back. */
export function heldBack<T = unknown>(): { promise: Promise<T>; answer: (value: T) => void } {
  let answer: (value: T) => void = () => {};
  const promise = new Promise<T>((resolve) => (answer = resolve));
  return { promise, answer };
}
