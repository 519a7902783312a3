// When the real-delay test runs: once after each subscription refresh, and whenever the user
// asks (the speed button). Nothing else starts it, so no refresh brings more than one.
import type { HomeStore } from './homeState';
import type { ServerListLoading } from './serverListLoading';

/** The back end's "real_delay" news: the test's progress, then each server's result. */
export interface RealDelayEvent {
  running: boolean;
  done: number;
  total: number;
  server?: string;
  delay_ms?: number | null;
}

export class RealDelayRuns {
  /** A refresh brought a list that was not measured through its servers yet. */
  private due = false;

  constructor(
    private readonly list: ServerListLoading,
    private readonly store: HomeStore,
  ) {}

  /** The subscription was imported again: the next `afterRefresh` measures it. */
  refreshed(): void {
    this.due = true;
  }

  /** Runs the test the last refresh is owed, once; nothing when none is owed. */
  afterRefresh(): Promise<void> {
    if (!this.due || this.store.state.servers.length === 0) return Promise.resolve();
    this.due = false;
    return this.list.testRealDelays();
  }

  asked(): Promise<void> {
    this.due = false;
    return this.list.testRealDelays();
  }

  progressed(event: RealDelayEvent): void {
    this.store.set({ realDelayProgress: event.running ? { done: event.done, total: event.total } : null });
  }
}
