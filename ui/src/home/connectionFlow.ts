// The home screen's connection protocol: the start, stop and proxy calls in the order the back end
// expects them, one action after another, and the following of the back end's "connection" news.
// The screen's state stays with the screen; this module changes it through `ConnectionScreen`.
import { missingCore, type MissingCore } from './missingCore';
import { getConnection, isUnderWay, type Connection, type ConnectionEvent } from '../connection';
import type { Invoke } from '../invoke';
import { loadSystemWide } from '../settings/systemWide';
import { SerialActions } from './serialActions';
import { logError } from '../logError';

export const MANUAL_PROXY_NOTICE =
  "You're Distribution/Desktop Environment is not fully supported. You need to manually set system proxy in Settings > Network, so that the program works. Set HTTP and HTTPS to 127.0.0.1 host and 61001 port, and socks to 127.0.0.1 host and 61000 port. Otherwise, you're IP Adress won't change!";
// The same notice on KDE Plasma, whose proxy lives on another settings page.
export const PLASMA_MANUAL_PROXY_NOTICE = MANUAL_PROXY_NOTICE.replace(
  'Settings > Network',
  'System Settings > Network > Settings > Proxy',
);
/** Added to the notice where the system-wide mode could carry the programs instead. */
export const SYSTEM_WIDE_OFFER =
  "Or turn on the system-wide mode in KVQ VPN's settings: it carries every program, whatever the desktop.";

/**
 * The notice for a desktop whose proxy the user sets by hand: Plasma's page on Plasma, and the
 * system-wide mode offered where it can be turned on.
 */
export async function manualProxyNotice(invoke: Invoke): Promise<string> {
  const [plasma, systemWide] = await Promise.all([
    invoke('is_plasma_desktop').catch(logError),
    loadSystemWide(invoke),
  ]);
  const notice = plasma === true ? PLASMA_MANUAL_PROXY_NOTICE : MANUAL_PROXY_NOTICE;
  return systemWide?.available && !systemWide.on ? `${notice} ${SYSTEM_WIDE_OFFER}` : notice;
}

export const START_FAILED = 'Server start failed. Please try again or see logs file.';
/**
 * The back end words a lost connection itself (naming the core); this stands in when it has no
 * sentence yet: right after the core died, `get_connection` already says it is not serving.
 */
export const CONNECTION_LOST =
  'The connection was lost: the proxy core stopped. Your previous proxy settings were restored.';
/** Shown while the core serves but requests through it do not reach the service. */
export const NO_ANSWER =
  'Connected, but the server does not answer. Try another server, or wait: KVQ VPN keeps checking.';
/** Shown while the kill switch holds and the back end brings the connection back. */
export const BLOCKED = 'Blocked: the VPN is down, reconnecting';
/** What `start` is given for the automatic choice (Clash mode's load balancer). */
const LOAD_BALANCE = 'LoadBalance';

/** The part of the screen's state that follows the connection. */
export interface ConnectionView {
  connected: boolean;
  /** The back end's end-to-end check while connected: null until its first result. */
  reachable: boolean | null;
  clashMode: boolean;
  /** While connected: all the user's programs go through the connection, not only the proxy's. */
  allPrograms: boolean;
  /** While all programs go through it: systemd-resolved's lookups go directly, not through it. */
  resolvedDirect: boolean;
  /** While connected: the kill switch holds, and the back end is bringing the connection back. */
  blocked: boolean;
  /** While the core serves: since when (ms since 1970); null before. */
  connectedSince: number | null;
}

/** What the connection may read and change on the screen. */
export interface ConnectionScreen {
  view(): ConnectionView;
  show(change: Partial<ConnectionView>): void;
  /** Shows a serving connection as the back end describes it. */
  adopt(connection: Connection): void;
  notice(text: string): void;
  /** Why the connection goes on without all programs; told once per connection. */
  allProgramsProblem(text: string): void;
  /** Why a connection failed. */
  /** `missingCore`: the start failed because that core is found nowhere. */
  error(text: string, missingCore?: MissingCore | null): void;
  /** Why the connection was lost; `reconnect`: offers to connect the same server again. */
  lost(text: string, reconnect: boolean): void;
  /** A connection serves: what was said about a failed or lost one is over. */
  serves(): void;
}

export class ConnectionFlow {
  private readonly actions = new SerialActions(() => this.reconcile());
  /** The all-programs problem already told for the current connection. */
  private toldProblem: string | null = null;
  /** What the last start that failed was given, kept while its error is open. */
  private failedStart: string | null = null;

  constructor(
    private readonly invoke: Invoke,
    private readonly screen: ConnectionScreen,
  ) {}

  /** Runs a screen action after the ones before it, so no two interleave their calls. */
  run(action: () => Promise<void>): Promise<void> {
    return this.actions.run(action);
  }

  /**
   * The start of loading the screen. A connection that is serving (the page may have been
   * reloaded under it) or being made by the back end (connect at start) is answered, to be shown
   * as it is and kept; otherwise the mode is read, any leftover core is stopped and the answer
   * is null.
   */
  async resume(): Promise<Connection | null> {
    const connection = await getConnection(this.invoke);
    if (isUnderWay(connection)) {
      // Made without this page (connect at start): the desktop that needs its proxy set by
      // hand is told so all the same.
      if ((await this.invoke('is_supported').catch(logError)) === false)
        this.screen.notice(await manualProxyNotice(this.invoke));
      return connection;
    }
    this.screen.show({ clashMode: (await this.invoke('is_clash').catch(logError)) === true });
    await this.invoke('stop').catch(logError);
    return null;
  }

  /** Starts the core and points the system proxy at it where the desktop allows. */
  async connect(server: string): Promise<void> {
    this.forgetConnection();
    this.failedStart = null;
    this.screen.show({
      connected: true,
      reachable: null,
      allPrograms: false,
      resolvedDirect: false,
      blocked: false,
      connectedSince: null,
    });
    if (!(await this.startCore(server))) return;
    if ((await this.invoke('is_supported')) === true) await this.proxyCall('set_proxy');
    else this.screen.notice(await manualProxyNotice(this.invoke));
  }

  connectAutomatic(): Promise<void> {
    return this.connect(LOAD_BALANCE);
  }

  /** Runs `start`; a core that does not serve turns the button off and says why. */
  private async startCore(server: string): Promise<boolean> {
    try {
      if ((await this.invoke('start', { server })) === true) return true;
    } catch (error) {
      logError(error);
    }
    this.screen.show({ connected: false });
    this.failedStart = server;
    const connection = await getConnection(this.invoke);
    this.screen.error(connection?.problem || START_FAILED, missingCore(connection?.missing_core));
    return false;
  }

  /**
   * Connects again as the last start that failed was asked (its cause, a missing core, has been
   * mended); the answer is whether there was one to retry.
   */
  async retryFailedStart(): Promise<boolean> {
    const server = this.failedStart;
    this.failedStart = null;
    if (server === null) return false;
    if (!this.screen.view().connected) await this.connect(server);
    return true;
  }

  /** The user closed the failed start's error: nothing is retried later. */
  forgetFailedStart(): void {
    this.failedStart = null;
  }

  async disconnect(): Promise<void> {
    this.forgetConnection();
    this.screen.show({ connected: false });
    await this.stopCore();
  }

  /** Stops the core and takes the desktop's proxy back; the button is left to the caller. */
  async stopCore(): Promise<void> {
    await this.invoke('stop');
    await this.proxyCall('unset_proxy');
  }

  /**
   * `set_proxy` or `unset_proxy`; a proxy the back end could not set or put back is answered
   * with a text for the user (how to set it by hand, or that their settings are kept for later).
   */
  private async proxyCall(name: 'set_proxy' | 'unset_proxy'): Promise<void> {
    try {
      await this.invoke(name);
    } catch (error) {
      if (typeof error !== 'string') throw error;
      this.screen.notice(error);
    }
  }

  /**
   * Restarts a running connection on a fresh import: on `server` in Xray mode, on the automatic
   * choice in Clash mode. Without a server the connection ends; the answer is whether it runs.
   */
  async restart(server: string | undefined): Promise<boolean> {
    const target = this.screen.view().clashMode ? LOAD_BALANCE : server;
    await this.invoke('stop');
    if (target) {
      await this.connect(target);
      return true;
    }
    await this.proxyCall('unset_proxy');
    this.screen.show({ connected: false });
    return false;
  }

  /** Ends the connection, then turns Clash mode on or off. */
  async switchClashMode(on: boolean): Promise<void> {
    this.screen.show({ connected: false });
    await this.stopCore();
    await this.invoke(on ? 'enable_clash' : 'disable_clash');
    this.screen.show({ clashMode: on });
  }

  /**
   * News from the back end. A lost core is news of its own and shows at once, unless the kill
   * switch holds it (the back end is bringing it back: nothing to reconnect); other news may
   * describe a step of a running action, which then looks up the truth when it ends.
   */
  follow(event: ConnectionEvent): void {
    const busy = this.actions.disturb();
    if (event.lost && !event.blocked) this.lose(event.problem, event.lost_kind !== 'server_left');
    else if (busy) return;
    else if (isUnderWay(event)) this.adopt(event);
    else this.ended(event.problem, missingCore(event.missing_core));
  }

  /**
   * Shows a connection the back end describes as under way, and tells once why it goes on
   * without all programs: later news of the same connection repeats the sentence. A blocked one
   * is being brought back: what was said of its loss (with its Reconnect) is over too.
   */
  adopt(connection: Connection): void {
    this.screen.adopt(connection);
    if (connection.serving || connection.blocked) this.screen.serves();
    const problem = connection.all_programs_problem;
    if (problem && problem !== this.toldProblem) this.screen.allProgramsProblem(problem);
    this.toldProblem = problem ?? this.toldProblem;
  }

  /** The connection ended or a new one begins: its problem is news again. */
  private forgetConnection(): void {
    this.toldProblem = null;
  }

  /** A connection shown on (one the back end was making by itself) that ended says why. */
  private ended(problem: string | null, missing: MissingCore | null): void {
    this.forgetConnection();
    const shownOn = this.screen.view().connected;
    this.screen.show({ connected: false });
    if (shownOn && problem) this.screen.error(problem, missing);
  }

  private lose(problem: string | null, reconnect = true): void {
    this.forgetConnection();
    this.screen.show({ connected: false });
    this.screen.lost(problem || CONNECTION_LOST, reconnect);
  }

  /** Brings the screen in line with the back end after an action that news or a failure upset. */
  private async reconcile(): Promise<void> {
    const connection = await getConnection(this.invoke);
    if (!connection) return;
    if (connection.serving || connection.blocked) return this.adopt(connection);
    if (this.screen.view().connected) this.lose(connection.problem);
    // When the core died during the action, its set_proxy may have come after the back end had
    // restored the user's settings; unset_proxy touches nothing that does not point at us.
    await this.invoke('unset_proxy').catch(logError);
  }
}
