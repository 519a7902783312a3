// The hidden key gesture: five Enters, then 1 turns the advanced mode on, or 0 turns it off.
import type { Invoke } from '../invoke';
import { logError } from '../logError';
import type { HomeStore } from './homeState';

const ENTER_PRESSES_TO_UNLOCK = 5;

export class EnterUnlock {
  private enterPresses = 0;

  constructor(
    private readonly invoke: Invoke,
    private readonly store: HomeStore,
  ) {}

  /** A key pressed anywhere on the screen; other keys between the Enters do not count against them. */
  press(key: string): void {
    if (key === 'Enter') this.enterPresses += 1;
    if (this.enterPresses < ENTER_PRESSES_TO_UNLOCK || (key !== '1' && key !== '0')) return;
    this.enterPresses = 0;
    const advanced = key === '1';
    this.store.set({ advanced });
    this.invoke(advanced ? 'enable_tun' : 'disable_tun').catch(logError);
  }
}
