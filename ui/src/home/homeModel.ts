// The home screen's model: what the user's actions and the back end's news do to the screen,
// composed of the state's store, the notices, the list's loading, the connection's calls
// (ConnectionFlow) and the key gesture. The view only renders the state and forwards here.
import type { Connection, ConnectionEvent, MissingCoreNews } from '../connection';
import { missingCore } from './missingCore';
import type { Invoke } from '../invoke';
import { logError } from '../logError';
import { ConnectionFlow, manualProxyNotice, MANUAL_PROXY_NOTICE, START_FAILED } from './connectionFlow';
import { EnterUnlock } from './enterUnlock';
import { HomeStore, type HomeState, type KeptHome } from './homeState';
import { CHOOSE_A_SERVER, FIRST_RUN_WARNING, REFRESHED, SERVER_GONE } from './homeTexts';
import { Notices } from './notices';
import { decidePower } from './power';
import { RealDelayRuns, type RealDelayEvent } from './realDelayRuns';
import { ServerListLoading } from './serverListLoading';
import { refreshFailureText, updateSubscription, type RefreshNews } from './subscriptionRefresh';
import { AUTO_SELECT_LABEL, listedServers, serverName, type Server } from './servers';

/** What the screen does to the page outside its own state. */
export interface PageEffects {
  alert(text: string): void;
  /** Forgets the page's local storage and loads the start screen afresh. */
  restart(): void;
}

/** What the back end's "tray" news carries after a Connect in the tray menu or at start. */
export interface TrayOutcome {
  outcome: 'start-failed' | 'manual-proxy' | 'proxy-refused' | 'pick-server';
  problem: string | null;
  /** A failed start's core found nowhere, as the connection's state tells it. */
  missing_core?: MissingCoreNews | null;
}

/** A row picked in the server list: the automatic choice's row has no server. */
export interface Pick {
  label: string;
  server: Server | null;
}

/** Seconds each server is given: by the quick test after every load, and by the user's test. */
const QUICK_TEST_SECONDS = 1;
const USER_TEST_SECONDS = 5;

export class HomeModel {
  private readonly store = new HomeStore();
  private readonly notices = new Notices(this.store);
  private readonly list: ServerListLoading;
  private readonly realDelays: RealDelayRuns;
  private readonly connection: ConnectionFlow;
  private readonly unlock: EnterUnlock;
  private kept: KeptHome | null = null;
  /** The tray asked for a pick before the list was loaded. */
  private listWanted = false;

  constructor(
    private readonly invoke: Invoke,
    private readonly page: PageEffects,
    private readonly infoEntryDomain: string,
  ) {
    this.list = new ServerListLoading(invoke, this.store);
    this.realDelays = new RealDelayRuns(this.list, this.store);
    this.unlock = new EnterUnlock(invoke, this.store);
    this.connection = new ConnectionFlow(invoke, {
      view: () => this.state,
      show: (change) => this.set(change),
      adopt: (connection) => this.adopt(connection),
      notice: (text) => this.notices.show(text),
      allProgramsProblem: (text) => this.notices.add(text),
      error: (text, missing) => this.notices.showError(text, true, missing),
      lost: (text, reconnect) => this.notices.showLost(text, reconnect),
      serves: () => this.notices.connectionServes(),
    });
  }

  get state(): HomeState {
    return this.store.state;
  }

  subscribe(listener: (state: HomeState) => void): () => void {
    return this.store.subscribe(listener);
  }

  private set(change: Partial<HomeState>): void {
    this.store.set(change);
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
    const { notice, error, refreshProblem, updateAvailable, advanced } = kept;
    this.set({ notice, error, refreshProblem, updateAvailable, advanced });
  }

  keep(): KeptHome {
    const { chosen, faceLabel, listOpen, notice, error, refreshProblem, updateAvailable, advanced } = this.state;
    return { chosen, faceLabel, listOpen, notice, error, refreshProblem, updateAvailable, advanced };
  }

  private warnOnFirstRun(): Promise<void> {
    return this.invoke('get_new')
      .then((isNew) => {
        if (isNew === true) this.page.alert(FIRST_RUN_WARNING);
      })
      .catch(logError);
  }

  private loadAutomaticOffer(): Promise<void> {
    return this.invoke('check_auto_support')
      .then((offered) => this.set({ automaticOffered: offered === true }))
      .catch(logError);
  }

  private checkForUpdate(): Promise<void> {
    return this.invoke('check_update_required')
      .then((newer) => this.set({ updateAvailable: newer === true }))
      .catch(logError);
  }

  /** A connection still serving is shown as it is; otherwise the saved server is shown on the face. */
  private async load(): Promise<void> {
    const serving = await this.connection.resume();
    await this.list.reload();
    this.nameTheChosen();
    if (serving) this.connection.adopt(serving);
    await this.list.test(QUICK_TEST_SECONDS);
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

  /**
   * The back end refreshed the subscription by itself: the list is loaded and measured again,
   * by TCP and then through each server.
   */
  async serversChanged(): Promise<void> {
    await this.connection.run(async () => {
      await this.list.reload();
      this.nameTheChosen();
      await this.list.test(QUICK_TEST_SECONDS);
      this.realDelays.refreshed();
    });
    await this.realDelays.afterRefresh();
  }

  /** The speed button: the TCP test, then the real delays through each server. */
  async testSpeed(): Promise<void> {
    await this.list.test(USER_TEST_SECONDS);
    await this.realDelays.asked();
  }

  /**
   * News of a refresh the back end's timer made: a failure is said on the screen, not in a dialog
   * (nobody asked for it), until a refresh succeeds.
   */
  subscriptionRefreshed(news: RefreshNews): void {
    this.set({ refreshProblem: news.ok ? null : refreshFailureText(news.error) });
  }

  /** News from the back end's "real_delay" event. */
  realDelayChanged(event: RealDelayEvent): void {
    this.realDelays.progressed(event);
  }

  /**
   * Imports the subscription afresh. A failed import changed nothing, so nothing else is
   * touched; after a good one the running connection is restarted on its server's new file,
   * or ended cleanly when the server left the subscription.
   */
  async refresh(): Promise<void> {
    await this.connection.run(async () => {
      const noticesBefore = this.notices.count;
      const answer = await updateSubscription(this.invoke);
      if (answer.kind === 'nothing-to-refresh') return this.notices.showBriefly(answer.text);
      if (answer.kind === 'failed') return this.notices.show(answer.text);
      this.set({ refreshProblem: null });
      this.realDelays.refreshed();
      await this.list.reload();
      this.nameTheChosen();
      await this.reconnect();
      await this.list.test(QUICK_TEST_SECONDS);
      // A notice raised meanwhile (the server left, set the proxy by hand, the connection was
      // lost) matters more than the success.
      if (this.notices.count === noticesBefore) this.notices.showBriefly(REFRESHED);
    });
    await this.realDelays.afterRefresh();
  }

  private async reconnect(): Promise<void> {
    if (!this.state.connected) return;
    const chosen = this.listed(this.state.chosen?.domain);
    if (await this.connection.restart(chosen && serverName(chosen))) return;
    this.set({ chosen: null, faceLabel: null });
    this.notices.show(SERVER_GONE);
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
      this.notices.show(CHOOSE_A_SERVER);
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
    const allPrograms = connection.all_programs;
    const resolvedDirect = allPrograms && connection.resolved_direct;
    const switched = connection.switched
      ? { from: this.nameOf(connection.switched.from), to: this.nameOf(connection.switched.to) }
      : null;
    const blocked = connection.blocked === true;
    const connectedSince = connection.serving ? (connection.since ?? null) : null;
    this.set({
      connected: true,
      reachable: connection.reachable,
      allPrograms,
      resolvedDirect,
      clashMode,
      switched,
      blocked,
      connectedSince,
    });
    if (clashMode) return this.set({ faceLabel: AUTO_SELECT_LABEL });
    if (!connection.server) return;
    const name = this.nameOf(connection.server);
    this.set({ chosen: { domain: connection.server, name }, faceLabel: name });
  }

  /** A server's name in the list; the name the connection knows it by when unlisted. */
  private nameOf(server: string): string {
    return this.listed(server)?.name ?? server;
  }

  /**
   * A connection adopted before the list was loaded shows its server's name only once the list
   * names it: news of the connection may come before the list does.
   */
  private nameTheChosen(): void {
    const { chosen, faceLabel } = this.state;
    const listed = chosen && this.listed(chosen.domain);
    if (!listed || (listed.name === chosen.name && faceLabel === chosen.name)) return;
    if (faceLabel !== chosen.name && faceLabel !== chosen.domain) return; // another label stands
    this.set({ chosen: { ...chosen, name: listed.name }, faceLabel: listed.name });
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
    if (outcome.outcome === 'manual-proxy') return this.notices.show(await manualProxyNotice(this.invoke));
    // Serving, but the desktop's proxy could not be set: the back end's text says what to do.
    if (outcome.outcome === 'proxy-refused') return this.notices.show(outcome.problem || MANUAL_PROXY_NOTICE);
    this.notices.showError(outcome.problem || START_FAILED, true, missingCore(outcome.missing_core));
  }

  /**
   * The lost connection's Reconnect connects what the tray's Reconnect does: the automatic
   * choice in Clash mode, else the saved server; without one, the list opens for a pick.
   */
  reconnectLost(): Promise<void> {
    this.notices.close();
    return this.connection.run(async () => {
      if (this.state.connected) return;
      if (this.state.clashMode) {
        this.set({ faceLabel: AUTO_SELECT_LABEL });
        return this.connection.connectAutomatic();
      }
      const server = this.listed(await this.invoke<string>('get_selected_server'));
      if (!server) return this.openList();
      this.set({ chosen: { domain: serverName(server), name: server.name }, faceLabel: server.name });
      await this.connection.connect(serverName(server));
    });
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

  closeNotice(): void {
    this.notices.close();
  }

  closeError(): void {
    this.notices.closeError();
    this.connection.forgetFailedStart();
  }

  /**
   * The core a connect lacked was fetched from its dialog: the dialog closes and the connect
   * the user asked for goes on, on the same server or the automatic choice. A start the tray
   * asked for goes on as the power button would.
   */
  coreInstalled(): Promise<void> {
    this.notices.closeError();
    return this.connection.run(async () => {
      if (await this.connection.retryFailedStart()) return;
      if (!this.state.connected && this.state.ready) {
        const decision = decidePower(this.state, this.infoEntryDomain);
        if (decision.action.startsWith('connect')) await this.power();
      }
    });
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
    this.unlock.press(key);
  }
}
