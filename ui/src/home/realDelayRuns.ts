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

  /**
   * Runs the test the last refresh is owed, once; nothing when none is owed. A test still under
   * way pays it: a refresh is told twice, by the screen that asked for it and by the back end's
   * news of every import, and must not bring two tests.
   */
  afterRefresh(): Promise<void> {
    if (!this.due || this.store.state.servers.length === 0) return Promise.resolve();
    this.due = false;
    return this.running ?? this.run();
  }

  asked(): Promise<void> {
    this.due = false;
    return this.run();
  }

  private running: Promise<void> | null = null;

  private run(): Promise<void> {
    const running = this.list.testRealDelays().finally(() => {
      if (this.running === running) this.running = null;
    });
    this.running = running;
    return running;
  }

  progressed(event: RealDelayEvent): void {
    this.store.set({ realDelayProgress: event.running ? { done: event.done, total: event.total } : null });
  }
}
