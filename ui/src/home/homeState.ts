// The home screen's state, what it starts from, what it keeps when its page is let go, and the
// store its parts change it through.
import type { MissingCore } from './missingCore';
import type { ChosenServer } from './power';
import type { Server } from './servers';

export interface Message {
  text: string;
  shown: boolean;
  /** Says why a connection failed or was lost: it goes once a connection serves again. */
  aboutConnection?: boolean;
  /** The start failed for a core found nowhere: the dialog offers to get it. */
  missingCore?: MissingCore | null;
  /** The lost connection's dialog: it offers Reconnect. */
  reconnect?: boolean;
}

export interface RealDelayProgress {
  done: number;
  total: number;
}

export interface HomeState {
  servers: Server[];
  chosen: ChosenServer | null;
  /** The label on the server list's face: picked, or restored from the saved selection. */
  faceLabel: string | null;
  listOpen: boolean;
  connected: boolean;
  /** While connected: the traffic reaches the service (true), it does not (false), not known yet (null). */
  reachable: boolean | null;
  /** While connected: all the user's programs go through it, not only those using the proxy. */
  allPrograms: boolean;
  /** While all programs go through it: systemd-resolved's lookups go directly. */
  resolvedDirect: boolean;
  /** While connected: the kill switch holds while the back end brings the connection back. */
  blocked: boolean;
  /** While the core serves: since when, in milliseconds since 1970 (the back end's clock). */
  connectedSince: number | null;
  /** The servers' names when the program replaced one that stopped answering; null otherwise. */
  switched: { from: string; to: string } | null;
  ready: boolean;
  /** A speed test is in flight. */
  testing: boolean;
  /** How far the running real-delay test is; null while none runs. */
  realDelayProgress: RealDelayProgress | null;
  clashMode: boolean;
  automaticOffered: boolean;
  updateAvailable: boolean;
  notice: Message;
  error: Message;
  /** Why the last refresh the back end made by itself failed; null once one succeeded. */
  refreshProblem: string | null;
  logOutAsked: boolean;
  advanced: boolean;
}

export const initialHomeState: HomeState = {
  servers: [],
  chosen: null,
  faceLabel: null,
  listOpen: false,
  connected: false,
  reachable: null,
  allPrograms: false,
  resolvedDirect: false,
  connectedSince: null,
  switched: null,
  blocked: false,
  ready: false,
  testing: false,
  realDelayProgress: null,
  clashMode: false,
  automaticOffered: false,
  updateAvailable: false,
  notice: { text: '', shown: false },
  error: { text: '', shown: false },
  refreshProblem: null,
  logOutAsked: false,
  advanced: false,
};

/**
 * What the screen keeps when its page is let go while the window is hidden: what the user saw
 * that the back end does not hold. The connection itself is asked for again.
 */
export interface KeptHome {
  chosen: ChosenServer | null;
  faceLabel: string | null;
  listOpen: boolean;
  notice: Message;
  error: Message;
  refreshProblem: string | null;
  updateAvailable: boolean;
  advanced: boolean;
}

/** Holds the screen's state; every change is a new state, told to each listener. */
export class HomeStore {
  state: HomeState = initialHomeState;
  private readonly listeners = new Set<(state: HomeState) => void>();

  subscribe(listener: (state: HomeState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  set(change: Partial<HomeState>): void {
    this.state = { ...this.state, ...change };
    this.listeners.forEach((listener) => listener(this.state));
  }
}
