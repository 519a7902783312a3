// Whether the desktop is told when the connection changes while the window is closed.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../invoke';
import { Switch } from '../components/Switch';
import { logError } from '../logError';

/** The back end's switch as it stands; null when it did not answer. */
async function notificationsOn(): Promise<boolean | null> {
  try {
    const on = await invoke<unknown>('get_notifications');
    return typeof on === 'boolean' ? on : null;
  } catch (error) {
    logError(error);
    return null;
  }
}

export function NotificationsSection() {
  const [on, setOn] = useState<boolean | null>(null);
  useEffect(() => void notificationsOn().then(setOn), []);
  if (on === null) return null;
  const flip = async (wanted: boolean) => {
    await invoke(wanted ? 'enable_notifications' : 'disable_notifications').catch(logError);
    setOn((await notificationsOn()) ?? on);
  };
  return (
    <section class="settings-section notifications">
      <h2>Notifications</h2>
      <Switch label="Tell me when the connection changes while the window is closed" on={on} onFlip={(wanted) => void flip(wanted)} />
    </section>
  );
}
