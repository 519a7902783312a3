// The back end's account of the connection: what `get_connection` answers and what the
// "connection" event carries.
import type { Invoke } from './invoke';
import { logError } from './logError';

export interface Connection {
  /** Our core runs and holds its ports. */
  serving: boolean;
  /** A start is under way (the program may be connecting by itself). */
  connecting: boolean;
  mode: 'xray' | 'clash' | null;
  /**
   * The server's name for `start` in Xray mode (its domain, or HOST:PORT for a further server on
   * its host); null in Clash mode and when not connected.
   */
  server: string | null;
  /** Why the last start failed or the connection was lost, as a sentence for the user. */
  problem: string | null;
  /**
   * Whether a request through the core reached the service at the last end-to-end check; null
   * while a serving core has not been checked yet.
   */
  reachable: boolean | null;
  /** When the last check was made, in milliseconds since 1970; null before the first. */
  checked_at: number | null;
  /** All the user's programs go through this connection, not only those that use the desktop's proxy. */
  all_programs: boolean;
  /**
   * Why this connection goes on without all programs (the mode could not be turned on, or it
   * ended while connected), as a sentence for the user; null when nothing went wrong.
   */
  all_programs_problem: string | null;
  /** While all programs go through it: the lookups made through systemd-resolved go directly. */
  resolved_direct: boolean;
  /** The last start failed because its core is found nowhere: which, and where it was looked for. */
  missing_core: MissingCoreNews | null;
  /** The program replaced `from`, which stopped answering, by `to`; null once the user picks again. */
  switched?: { from: string; to: string } | null;
  /**
   * The kill switch holds: our core does not serve, programs get no direct connection, and the
   * back end brings the connection back by itself (`connecting` while it tries).
   */
  blocked?: boolean;
  /** When the serving core began, in milliseconds since 1970; null while none serves. */
  since?: number | null;
}

/** A proxy core found nowhere, as the back end describes it. */
export interface MissingCoreNews {
  name: 'xray' | 'mihomo';
  /** Where the core may be put by hand instead. */
  advice: string;
  looked_in: string[];
  passed_over: { file: string; reason: string }[];
}

export interface ConnectionEvent extends Connection {
  /** Our core exited by itself while connected; the back end has restored the user's proxy. */
  lost?: boolean;
  /** Why it was lost: the core stopped, or the server left the subscription (no Reconnect then). */
  lost_kind?: 'core_stopped' | 'server_left';
}

/**
 * Our core serves, or is being started, or the kill switch holds while the back end brings it
 * back: it is not ours to stop or tidy away.
 */
export const isUnderWay = (connection: Connection | null) =>
  !!(connection?.serving || connection?.connecting || connection?.blocked);

/** The back end's current connection, or null when it cannot say. */
export async function getConnection(invoke: Invoke): Promise<Connection | null> {
  try {
    return await invoke<Connection | null>('get_connection');
  } catch (error) {
    logError(error);
    return null;
  }
}
