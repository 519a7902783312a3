// The home screen's connection actions (load, power, pick, refresh, log-out) run one after
// another, so no two of them interleave their stop/start/proxy calls.
import { logError } from '../logError';

/**
 * Runs actions in the order asked, each after the previous one has ended. News that arrives
 * while an action runs is not applied at once (it may describe a step of that very action);
 * instead the action, or a failure in it, ends with `settle`, which looks up the truth.
 */
export class SerialActions {
  private tail: Promise<void> = Promise.resolve();
  private waiting = 0;
  private disturbed = false;

  constructor(private readonly settle: () => Promise<void>) {}

  /** Notes news for the running action; answers false when no action runs. */
  disturb(): boolean {
    const busy = this.waiting > 0;
    if (busy) this.disturbed = true;
    return busy;
  }

  /** Runs `action` now when the queue is empty (its first call goes out at once), else later. */
  run(action: () => Promise<void>): Promise<void> {
    const step = () => this.step(action);
    this.tail = this.waiting++ === 0 ? step() : this.tail.then(step);
    return this.tail;
  }

  private async step(action: () => Promise<void>): Promise<void> {
    this.disturbed = false;
    try {
      await action();
    } catch (error) {
      logError(error);
      this.disturbed = true;
    }
    try {
      if (this.disturbed) await this.settle();
    } finally {
      this.waiting -= 1;
    }
  }
}
