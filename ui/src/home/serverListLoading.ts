// Loading the server list and measuring its delays: each answer replaces the list; the screen
// is not ready while a load or a TCP test runs, and testing while a TCP test is in flight. The
// real-delay test takes seconds, so the screen stays usable meanwhile; its progress comes as
// the back end's "real_delay" news.
import type { Invoke } from '../invoke';
import { logError } from '../logError';
import type { HomeStore } from './homeState';
import type { Server } from './servers';

export class ServerListLoading {
  private testsRunning = 0;

  constructor(
    private readonly invoke: Invoke,
    private readonly store: HomeStore,
  ) {}

  /** Loads the list afresh, without speeds; the running core is left alone. */
  reload(): Promise<void> {
    return this.replace(() => this.invoke<Server[]>('get_servers'));
  }

  /** Loads the list with every server's speed measured, each given `timeout` seconds. */
  async test(timeout: number): Promise<void> {
    this.testsRunning += 1;
    this.store.set({ testing: true });
    try {
      await this.replace(() => this.invoke<Server[]>('test_servers', { timeout }));
    } finally {
      this.testsRunning -= 1;
      this.store.set({ testing: this.testsRunning > 0 });
    }
  }

  /** Measures every server's real delay, one request through it; the list shows the results. */
  async testRealDelays(): Promise<void> {
    try {
      const servers = await this.invoke<Server[] | null>('test_real_delays');
      if (Array.isArray(servers)) this.store.set({ servers });
    } catch (error) {
      // Also when one runs already: its progress shows, and its results come with the next list.
      logError(error, 'measuring real delays');
    }
  }

  /** Replaces the list with what `fetch` answers; the user is ignored meanwhile. */
  private async replace(fetch: () => Promise<Server[]>): Promise<void> {
    this.store.set({ ready: false });
    try {
      this.store.set({ servers: await fetch() });
    } catch (error) {
      logError(error, 'fetching servers');
    } finally {
      this.store.set({ ready: true });
    }
  }
}
