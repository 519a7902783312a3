// Whether the program lets the window's web engine go while every window is hidden (most of a
// tray program's day), to be made again when the window is shown.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../invoke';
import { logError } from '../logError';

async function freesHiddenWindow(): Promise<boolean | null> {
  try {
    return (await invoke('get_free_hidden_window')) === true;
  } catch (error) {
    logError(error);
    return null;
  }
}

export function WindowMemorySection() {
  const [on, setOn] = useState<boolean | null>(null);
  useEffect(() => void freesHiddenWindow().then(setOn), []);
  if (on === null) return null;
  const flip = async (wanted: boolean) => {
    try {
      await invoke(`${wanted ? 'enable' : 'disable'}_free_hidden_window`);
    } catch (error) {
      logError(error);
    }
    setOn((await freesHiddenWindow()) ?? on);
  };
  return (
    <section class="settings-section window-memory">
      <h2>Memory</h2>
      <label class="switch-row">
        <input type="checkbox" role="switch" checked={on} aria-checked={on} onChange={(event) => void flip(event.currentTarget.checked)} />
        <span>Free the window's memory while it is hidden</span>
      </label>
    </section>
  );
}
