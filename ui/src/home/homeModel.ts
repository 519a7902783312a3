// The home screen's state and the order of its back-end calls. The view only renders the
// state and forwards the user's actions here.
import type { Invoke } from '../invoke';
import { decidePower, type ChosenServer } from './power';
import { isAutomaticChoice, isInfoEntry, listedServers, type Server } from './servers';

export const FIRST_RUN_WARNING =
  '⚠️ Attention! If your browser has a VPN extension installed, you need to disable it in your browser settings; check KVQ VPN support for more details.' +
  '\n\n' +
  '⚠️ Внимание! Если в вашем браузере установлено VPN расширение, его необходимо отключить в настройках браузера, подробнее уточняйте в поддержке KVQ VPN.';
export const MANUAL_PROXY_NOTICE =
  "You're Distribution/Desktop Environment is not fully supported. You need to manually set system proxy in Settings > Network, so that the program works. Set HTTP and HTTPS to 127.0.0.1 host and 61001 port, and socks to 127.0.0.1 host and 61000 port. Otherwise, you're IP Adress won't change!";
export const START_FAILED = 'Server start failed. Please try again or see logs file.';
export const CHOOSE_A_SERVER = 'Choose a server to get started';
export const REFRESHED = 'Subscription was successfully updated!';
export const NOTICE_SECONDS = 5;
const LOAD_BALANCE = 'LoadBalance';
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
  ready: boolean;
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
  ready: false,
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

/** A row picked in the server list: the automatic choice's row has no server. */
export interface Pick {
  label: string;
  server: Server | null;
}

export class HomeModel {
  state: HomeState = initialHomeState;
  private readonly listeners = new Set<(state: HomeState) => void>();
  private enterPresses = 0;

  constructor(
    private readonly invoke: Invoke,
    private readonly page: PageEffects,
    private readonly infoEntryDomain: string,
  ) {}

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

  /** The four tasks of a freshly shown screen; their first calls go out in this order. */
  show(): Promise<unknown> {
    return Promise.all([
      this.warnOnFirstRun(),
      this.loadAutomaticOffer(),
      this.loadServers(),
      this.checkForUpdate(),
    ]);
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

  private async loadServers(): Promise<void> {
    try {
      this.set({ clashMode: (await this.invoke('is_clash')) === true });
      await this.reloadList();
      await this.testServers(1);
      if (this.state.servers.length > 0) await this.restoreSelection();
    } catch (error) {
      console.error('Error:', error);
    }
  }

  /** Shows the saved server on the face; the power button still asks for a pick. */
  private async restoreSelection(): Promise<void> {
    const domain = await this.invoke<string>('get_selected_server');
    const saved = this.state.servers.find((server) => server.domain === domain);
    if (saved) this.set({ faceLabel: saved.name });
  }

  /** Stops the core and loads the list afresh, without speeds. */
  private reloadList(): Promise<void> {
    return this.replaceList(async () => {
      await this.invoke('stop');
      this.set({ connected: false });
      return this.invoke<Server[]>('get_servers');
    });
  }

  private testServers(timeout: number): Promise<void> {
    return this.replaceList(() => this.invoke<Server[]>('test_servers', { timeout }));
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

  testSpeed(): Promise<void> {
    return this.testServers(5);
  }

  async refresh(): Promise<void> {
    this.set({ connected: false });
    let updated = false;
    try {
      updated = (await this.invoke('update_sub')) === true;
    } catch (error) {
      console.error('Error:', error);
    }
    await this.reloadList();
    await this.testServers(1);
    // A failed update is not announced as a success; the reloaded list shows what is left.
    if (updated) this.showRefreshNotice();
  }

  private showRefreshNotice(): void {
    this.set({ notice: { text: REFRESHED, shown: true } });
    setTimeout(() => this.set({ notice: { text: '', shown: false } }), NOTICE_SECONDS * 1000);
  }

  async pressPower(): Promise<void> {
    const decision = decidePower(this.state, this.infoEntryDomain);
    try {
      switch (decision.action) {
        case 'none':
          return;
        case 'open-list':
          return this.openList();
        case 'disconnect':
          return await this.disconnect();
        case 'connect-automatic':
          return await this.connectAutomatic();
        case 'connect':
          return await this.connect(decision.domain);
      }
    } catch (error) {
      console.error('Error:', error);
    }
  }

  private async disconnect(): Promise<void> {
    this.set({ connected: false });
    await this.invoke('stop');
    await this.invoke('unset_proxy');
  }

  /** Starts the server and points the system proxy at it where the desktop allows. */
  private async connect(domain: string): Promise<void> {
    this.set({ connected: true });
    if (!(await this.startCore(domain))) return;
    if ((await this.invoke('is_supported')) === true) await this.invoke('set_proxy');
    else this.showNotice(MANUAL_PROXY_NOTICE);
  }

  private async connectAutomatic(): Promise<void> {
    this.set({ connected: true });
    if (await this.startCore(LOAD_BALANCE)) await this.invoke('set_proxy');
  }

  /** Runs `start`; a core that did not start turns the button off and says so. */
  private async startCore(server: string): Promise<boolean> {
    if ((await this.invoke('start', { server })) === true) return true;
    this.set({ connected: false, error: { text: START_FAILED, shown: true } });
    return false;
  }

  async pick(choice: Pick): Promise<void> {
    this.set({ listOpen: false, faceLabel: choice.label });
    if (!this.state.ready) return;
    try {
      if (!choice.server || isAutomaticChoice(choice.label)) await this.pickAutomatic();
      else await this.pickServer(choice.server);
    } catch (error) {
      console.error('Error:', error);
    }
  }

  private async pickAutomatic(): Promise<void> {
    await this.invoke('stop');
    await this.invoke('unset_proxy');
    await this.invoke('enable_clash');
    this.set({ clashMode: true });
    await this.connectAutomatic();
  }

  private async pickServer(picked: Server): Promise<void> {
    this.set({ chosen: { id: picked.id, name: picked.name, speed: picked.speed } });
    await this.invoke('set_selected_server', { server: picked.domain });
    await this.invoke('stop');
    await this.invoke('unset_proxy');
    const server = this.state.servers.find((entry) => entry.id === picked.id);
    if (!server || isInfoEntry(server, this.infoEntryDomain)) {
      this.set({ connected: false });
      this.showNotice(CHOOSE_A_SERVER);
      return;
    }
    this.set({ connected: true });
    if (await this.startCore(picked.domain)) await this.invoke('set_proxy');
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
    this.set({ notice: { text, shown: true } });
  }

  closeNotice(): void {
    this.set({ notice: { ...this.state.notice, shown: false } });
  }

  closeError(): void {
    this.set({ error: { ...this.state.error, shown: false } });
  }

  dismissUpdate(): void {
    this.set({ updateAvailable: false });
  }

  askLogOut(answer: boolean): void {
    this.set({ logOutAsked: answer });
  }

  /** Waits for `clear`, so the reloaded start screen cannot still find the old subscription. */
  async logOut(): Promise<void> {
    try {
      await this.invoke('clear');
    } catch (error) {
      console.error('Error:', error);
    }
    this.page.restart();
  }

  pressKey(key: string): void {
    if (key === 'Enter') this.enterPresses += 1;
    if (this.enterPresses < ENTER_PRESSES_TO_UNLOCK || (key !== '1' && key !== '0')) return;
    this.enterPresses = 0;
    const advanced = key === '1';
    this.set({ advanced });
    this.invoke(advanced ? 'enable_tun' : 'disable_tun').catch((error) => console.error('Error:', error));
  }
}
