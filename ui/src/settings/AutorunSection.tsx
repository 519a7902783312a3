// What the program does by itself: start at login, connect at start, and when the subscription
// was last refreshed and how often it is.
import { Switch } from '../components/Switch';
import { invoke } from '../invoke';
import { logError } from '../logError';

export interface Autorun {
  start_at_login: boolean;
  connect_at_start: boolean;
  sub_updated_at: number | null;
  sub_update_hours: number;
}

/** "05.03.2024 14:07": the local date and time of a moment given in seconds since the epoch. */
export function formatMoment(seconds: number): string {
  const at = new Date(seconds * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(at.getDate())}.${two(at.getMonth() + 1)}.${at.getFullYear()} ${two(at.getHours())}:${two(at.getMinutes())}`;
}

export function everyHours(hours: number): string {
  if (hours === 24) return 'once a day';
  return hours === 1 ? 'every hour' : `every ${hours} hours`;
}

/**
 * Turns a switch on or off and answers the state the back end then reports: the login entry's
 * real state (it may have been changed by hand), or the asked one for connect at start.
 */
export async function flipSwitch(name: 'start_at_login' | 'connect_at_start', on: boolean): Promise<Autorun | null> {
  try {
    await invoke(`${on ? 'enable' : 'disable'}_${name}`);
  } catch (error) {
    logError(error);
  }
  try {
    return await invoke<Autorun>('get_autorun');
  } catch (error) {
    logError(error);
    return null;
  }
}

export function AutorunSection({ autorun, onChange }: { autorun: Autorun; onChange(autorun: Autorun): void }) {
  const flip = (name: 'start_at_login' | 'connect_at_start') => async (on: boolean) => {
    const now = await flipSwitch(name, on);
    onChange(now ?? { ...autorun });
  };
  return (
    <section class="settings-section autorun">
      <h2>Start and connect</h2>
      <Switch label="Start KVQ VPN when I log in" on={autorun.start_at_login} onFlip={flip('start_at_login')} />
      <Switch label="Connect when KVQ VPN starts" on={autorun.connect_at_start} onFlip={flip('connect_at_start')} />
      <div class="sub-updated">
        Subscription updated: {autorun.sub_updated_at === null ? 'not yet' : formatMoment(autorun.sub_updated_at)}
      </div>
      <div class="sub-interval">It is refreshed by itself {everyHours(autorun.sub_update_hours)}.</div>
    </section>
  );
}
