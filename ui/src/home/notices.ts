// The home screen's two messages, the notice and the error: shown, joined, timed and closed.
import type { HomeStore } from './homeState';
import type { MissingCore } from './missingCore';

/** How long the refresh's success notice stays. */
export const NOTICE_SECONDS = 5;

export class Notices {
  private noticesShown = 0;

  constructor(private readonly store: HomeStore) {}

  /** How many notices were shown so far; the brief ones are not counted. */
  get count(): number {
    return this.noticesShown;
  }

  show(text: string): void {
    this.noticesShown += 1;
    this.store.set({ notice: { text, shown: true } });
  }

  /** The connection was lost: says why (and offers Reconnect) until a connection serves again. */
  showLost(text: string, reconnect: boolean): void {
    this.noticesShown += 1;
    this.store.set({ notice: { text, shown: true, aboutConnection: true, reconnect } });
  }

  /** Shows `text` as a notice; a notice still open keeps its sentence, followed by this one. */
  add(text: string): void {
    const { notice } = this.store.state;
    this.show(notice.shown && notice.text && notice.text !== text ? `${notice.text} ${text}` : text);
  }

  /** Shows `text` for a few seconds, unless another notice took its place meanwhile. */
  showBriefly(text: string): void {
    const notice = { text, shown: true };
    this.store.set({ notice });
    setTimeout(() => {
      if (this.store.state.notice === notice) this.store.set({ notice: { text: '', shown: false } });
    }, NOTICE_SECONDS * 1000);
  }

  close(): void {
    this.store.set({ notice: { ...this.store.state.notice, shown: false } });
  }

  /**
   * `aboutConnection`: why a connection failed, which goes once a connection serves;
   * `missingCore`: the start failed for that core, which the dialog offers to get.
   */
  showError(text: string, aboutConnection = false, missingCore: MissingCore | null = null): void {
    this.store.set({ error: { text, shown: true, aboutConnection, missingCore } });
  }

  /** A connection serves: what was said about one that failed or was lost is over. */
  connectionServes(): void {
    const { notice, error } = this.store.state;
    if (notice.shown && notice.aboutConnection) this.close();
    if (error.shown && error.aboutConnection) this.closeError();
  }

  closeError(): void {
    this.store.set({ error: { ...this.store.state.error, shown: false } });
  }
}
