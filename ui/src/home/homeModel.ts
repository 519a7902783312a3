// The home screen's state and what the user's actions do to it. The view only renders the state
// and forwards the user's actions here; the connection's own calls are ConnectionFlow's.
import type { Connection, ConnectionEvent } from '../connection';
import type { Invoke } from '../invoke';
import { ConnectionFlow, manualProxyNotice, MANUAL_PROXY_NOTICE, START_FAILED } from './connectionFlow';
import { decidePower, type ChosenServer } from './power';
import { AUTO_SELECT_LABEL, listedServers, serverName, type Server } from './servers';

export const FIRST_RUN_WARNING =
  '⚠️ Attention! If your browser has a VPN extension installed, you need to disable it in your browser settings; check KVQ VPN support for more details.' +
  '\n\n' +
  '⚠️ Внимание! Если в вашем браузере установлено VPN расширение, его необходимо отключить в настройках браузера, подробнее уточняйте в поддержке KVQ VPN.';
export const CHOOSE_A_SERVER = 'Choose a server to get started';
export const REFRESHED = 'Subscription was successfully updated!';
export const REFRESH_FAILED = 'Subscription update failed. Your servers were kept as they were.';
export const SERVER_GONE = 'Your server is no longer in the subscription, so you were disconnected.';
export const NOTICE_SECONDS = 5;
const ENTER_PRESSES_TO_UNLOCK = 5;

export interface Message {
  text: string;
  shown: boolean;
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
  ready: boolean;
  /** A speed test is in flight. */
  testing: boolean;
  clashMode: boolean;
  automaticOffered: boolean;
  updateAvailable: boolean;
  notice: Message;
  error: Message;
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
  ready: false,
  testing: false,
  clashMode: false,
  automaticOffered: false,
  updateAvailable: false,
  notice: { text: '', shown: false },
  error: { text: '', shown: false },
  logOutAsked: false,
  advanced: false,
};

/** What the screen does to the page outside its own state. */
export interface PageEffects {
  alert(text: string): void;
  /** Forgets the page's local storage and loads the start screen afresh. */
  restart(): void;
}

/** What the back end's "tray" news carries after a Connect in the tray menu or at start. */
export interface TrayOutcome {
  outcome: 'start-failed' | 'manual-proxy' | 'proxy-refused' | 'pick-server';
  problem?: string | null;
}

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
  updateAvailable: boolean;
  advanced: boolean;
}

/** A row picked in the server list: the automatic choice's row has no server. */
export interface Pick {
  label: string;
  server: Server | null;
}

const logError = (error: unknown) => console.error('Error:', error);

export class HomeModel {
  state: HomeState = initialHomeState;
  private readonly listeners = new Set<(state: HomeState) => void>();
  private readonly connection: ConnectionFlow;
  private testsRunning = 0;
  private noticesShown = 0;
  private enterPresses = 0;
  private kept: KeptHome | null = null;
  /** The tray asked for a pick before the list was loaded. */
  private listWanted = false;

  constructor(
    private readonly invoke: Invoke,
    private readonly page: PageEffects,
    private readonly infoEntryDomain: string,
  ) {
    this.connection = new ConnectionFlow(invoke, {
      view: () => this.state,
      show: (change) => this.set(change),
      adopt: (connection) => this.adopt(connection),
      notice: (text) => this.showNotice(text),
      allProgramsProblem: (text) => this.addNotice(text),
      error: (text) => this.set({ error: { text, shown: true } }),
    });
  }

  subscribe(listener: (state: HomeState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(change: Partial<HomeState>): void {
    this.state = { ...this.state, ...change };
    this.listeners.forEach((listener) => listener(this.state));
  }

  get entries(): Server[] {
    return listedServers(this.state.servers, this.infoEntryDomain);
  }

  /** The listed server `start` knows as `name`. */
  private listed(name: string | undefined): Server | undefined {
    return this.entries.find((server) => serverName(server) === name);
  }

  /**
   * The four tasks of a freshly shown screen; their first calls go out in this order. A screen
   * made again in place of one that was let go starts from what that one kept: the first-run
   * warning and the update check were answered there already.
   */
  show(): Promise<unknown> {
    if (this.kept) return Promise.all([this.loadAutomaticOffer(), this.connection.run(() => this.load())]);
    return Promise.all([
      this.warnOnFirstRun(),
      this.loadAutomaticOffer(),
      this.connection.run(() => this.load()),
      this.checkForUpdate(),
    ]);
  }

  /** Starts from what the screen that was let go kept, before it is shown. */
  restore(kept: KeptHome): void {
    this.kept = kept;
    const { notice, error, updateAvailable, advanced } = kept;
    this.set({ notice, error, updateAvailable, advanced });
  }

  keep(): KeptHome {
    const { chosen, faceLabel, listOpen, notice, error, updateAvailable, advanced } = this.state;
    return { chosen, faceLabel, listOpen, notice, error, updateAvailable, advanced };
  }

  private async warnOnFirstRun(): Promise<void> {
    try {
      if ((await this.invoke('get_new')) === true) this.page.alert(FIRST_RUN_WARNING);
    } catch (error) {
      console.error('Error:', error);
    }
  }

  private async loadAutomaticOffer(): Promise<void> {
    try {
      this.set({ automaticOffered: (await this.invoke('check_auto_support')) === true });
    } catch (error) {
      console.error('Error:', error);
    }
  }

  private async checkForUpdate(): Promise<void> {
    try {
      this.set({ updateAvailable: (await this.invoke('check_update_required')) === true });
    } catch (error) {
      console.error('Error:', error);
    }
  }

  /** A connection still serving is shown as it is; otherwise the saved server is shown on the face. */
  private async load(): Promise<void> {
    const serving = await this.connection.resume();
    await this.reloadList();
    if (serving) this.connection.adopt(serving);
    await this.testServers(1);
    const keptChoice = this.kept?.chosen;
    if (!serving && keptChoice && this.listed(keptChoice.domain))
      this.set({ chosen: keptChoice, faceLabel: this.kept!.faceLabel });
    else if (!serving && this.state.servers.length > 0) await this.restoreSelection();
    if (this.listWanted || this.kept?.listOpen) this.openList();
    this.listWanted = false;
  }

  /** Shows the saved server on the face; the power button still asks for a pick. */
  private async restoreSelection(): Promise<void> {
    const selected = await this.invoke<string>('get_selected_server');
    const saved = this.state.servers.find((server) => serverName(server) === selected);
    if (saved) this.set({ faceLabel: saved.name });
  }

  /** Loads the list afresh, without speeds; the running core is left alone. */
  private reloadList(): Promise<void> {
    return this.replaceList(() => this.invoke<Server[]>('get_servers'));
  }

  private async testServers(timeout: number): Promise<void> {
    this.testsRunning += 1;
    this.set({ testing: true });
    try {
      await this.replaceList(() => this.invoke<Server[]>('test_servers', { timeout }));
    } finally {
      this.testsRunning -= 1;
      this.set({ testing: this.testsRunning > 0 });
    }
  }

  /** Replaces the list with what `fetch` answers; the user is ignored meanwhile. */
  private async replaceList(fetch: () => Promise<Server[]>): Promise<void> {
    this.set({ ready: false });
    try {
      this.set({ servers: await fetch() });
    } catch (error) {
      console.error('Error fetching servers:', error);
    } finally {
      this.set({ ready: true });
    }
  }

  /** The back end refreshed the subscription by itself: the list is loaded and measured again. */
  serversChanged(): Promise<void> {
    return this.connection.run(async () => {
      await this.reloadList();
      await this.testServers(1);
    });
  }

  testSpeed(): Promise<void> {
    return this.testServers(5);
  }

  /**
   * Imports the subscription afresh. A failed import changed nothing, so nothing else is
   * touched; after a good one the running connection is restarted on its server's new file,
   * or ended cleanly when the server left the subscription.
   */
  refresh(): Promise<void> {
    return this.connection.run(async () => {
      const noticesBefore = this.noticesShown;
      if (!(await this.updateSubscription())) return this.showNotice(REFRESH_FAILED);
      await this.reloadList();
      await this.reconnect();
      await this.testServers(1);
      // A notice raised meanwhile (the server left, set the proxy by hand, the connection was
      // lost) matters more than the success.
      if (this.noticesShown === noticesBefore) this.showRefreshNotice();
    });
  }

  private async updateSubscription(): Promise<boolean> {
    try {
      return (await this.invoke('update_sub')) === true;
    } catch (error) {
      console.error('Error:', error);
      return false;
    }
  }

  private async reconnect(): Promise<void> {
    if (!this.state.connected) return;
    const chosen = this.listed(this.state.chosen?.domain);
    if (await this.connection.restart(chosen && serverName(chosen))) return;
    this.set({ chosen: null, faceLabel: null });
    this.showNotice(SERVER_GONE);
  }

  /** Shows the success notice for a few seconds, unless another notice took its place. */
  private showRefreshNotice(): void {
    const notice = { text: REFRESHED, shown: true };
    this.set({ notice });
    setTimeout(() => {
      if (this.state.notice === notice) this.set({ notice: { text: '', shown: false } });
    }, NOTICE_SECONDS * 1000);
  }

  pressPower(): Promise<void> {
    if (!this.state.ready) return Promise.resolve();
    return this.connection.run(() => this.power());
  }

  private power(): Promise<void> {
    const decision = decidePower(this.state, this.infoEntryDomain);
    switch (decision.action) {
      case 'open-list':
        this.openList();
        return Promise.resolve();
      case 'disconnect':
        return this.connection.disconnect();
      case 'connect-automatic':
        return this.connection.connectAutomatic();
      case 'connect':
        return this.connection.connect(decision.domain);
    }
  }

  pick(choice: Pick): Promise<void> {
    this.set({ listOpen: false, faceLabel: choice.label });
    if (!this.state.ready) return Promise.resolve();
    return this.connection.run(() => (choice.server ? this.pickServer(choice.server) : this.pickAutomatic()));
  }

  private async pickAutomatic(): Promise<void> {
    this.set({ faceLabel: AUTO_SELECT_LABEL });
    await this.connection.switchClashMode(true);
    await this.connection.connectAutomatic();
  }

  private async pickServer(picked: Server): Promise<void> {
    if (this.state.clashMode) await this.connection.switchClashMode(false);
    const name = serverName(picked);
    this.set({ chosen: { domain: name, name: picked.name }, faceLabel: picked.name });
    await this.invoke('set_selected_server', { server: name });
    await this.connection.stopCore();
    const server = this.listed(name);
    if (!server) {
      this.set({ connected: false });
      this.showNotice(CHOOSE_A_SERVER);
      return;
    }
    await this.connection.connect(serverName(server));
  }

  /** News from the back end's "connection" event. */
  connectionChanged(event: ConnectionEvent): void {
    this.connection.follow(event);
  }

  /** Shows a serving connection as the back end describes it. */
  private adopt(connection: Connection): void {
    const clashMode = connection.mode === 'clash';
    const allPrograms = connection.all_programs === true;
    const resolvedDirect = allPrograms && connection.resolved_direct === true;
    this.set({ connected: true, reachable: connection.reachable ?? null, allPrograms, resolvedDirect, clashMode });
    if (clashMode) return this.set({ faceLabel: AUTO_SELECT_LABEL });
    if (!connection.server) return;
    const name = this.listed(connection.server)?.name ?? connection.server;
    this.set({ chosen: { domain: connection.server, name }, faceLabel: name });
  }

  /**
   * The tray acted on the connection with the window closed: what the window would have said,
   * it says now; with no server ever picked, the list opens for a pick.
   */
  async trayActed(outcome: TrayOutcome): Promise<void> {
    if (outcome.outcome === 'pick-server') {
      if (this.entries.length === 0) this.listWanted = true;
      return this.openList();
    }
    if (outcome.outcome === 'manual-proxy') return this.showNotice(await manualProxyNotice(this.invoke));
    // Serving, but the desktop's proxy could not be set: the back end's text says what to do.
    if (outcome.outcome === 'proxy-refused') return this.showNotice(outcome.problem || MANUAL_PROXY_NOTICE);
    this.set({ error: { text: outcome.problem || START_FAILED, shown: true } });
  }

  toggleList(): void {
    if (this.state.listOpen) this.closeList();
    else this.openList();
  }

  openList(): void {
    if (!this.state.listOpen && this.entries.length > 0) this.set({ listOpen: true });
  }

  closeList(): void {
    if (this.state.listOpen) this.set({ listOpen: false });
  }

  private showNotice(text: string): void {
    this.noticesShown += 1;
    this.set({ notice: { text, shown: true } });
  }

  /** Shows `text` as a notice; a notice still open keeps its sentence, followed by this one. */
  private addNotice(text: string): void {
    const { notice } = this.state;
    this.showNotice(notice.shown && notice.text && notice.text !== text ? `${notice.text} ${text}` : text);
  }

  closeNotice(): void {
    this.set({ notice: { ...this.state.notice, shown: false } });
  }

  closeError(): void {
    this.set({ error: { ...this.state.error, shown: false } });
  }

  /**
   * The back end found a newer version by itself (its daily check): the notice shows now, or
   * when the window is shown; a page made again hears of it from the news it missed.
   */
  updateFound(): void {
    this.set({ updateAvailable: true });
  }

  dismissUpdate(): void {
    this.set({ updateAvailable: false });
  }

  askLogOut(answer: boolean): void {
    this.set({ logOutAsked: answer });
  }

  /**
   * Ends the connection (no core keeps running behind the start screen) and waits for `clear`,
   * so the reloaded start screen cannot still find the old subscription.
   */
  async logOut(): Promise<void> {
    await this.connection.run(async () => {
      await this.connection.disconnect().catch(logError);
      await this.invoke('clear');
    });
    this.page.restart();
  }

  pressKey(key: string): void {
    if (key === 'Enter') this.enterPresses += 1;
    if (this.enterPresses < ENTER_PRESSES_TO_UNLOCK || (key !== '1' && key !== '0')) return;
    this.enterPresses = 0;
    const advanced = key === '1';
    this.set({ advanced });
    this.invoke(advanced ? 'enable_tun' : 'disable_tun').catch(logError);
  }
}
