// A settings section holding one of the back end's stored on/off switches: read with
// `get_NAME`, flipped with `enable_NAME` / `disable_NAME`; nothing shown while it does not answer.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../invoke';
import { Switch } from '../components/Switch';
import { logError } from '../logError';

/** The back end's switch as it stands; null when it did not answer. */
async function switchOn(name: string): Promise<boolean | null> {
  try {
    const on = await invoke<unknown>(`get_${name}`);
    return typeof on === 'boolean' ? on : null;
  } catch (error) {
    logError(error);
    return null;
  }
}

interface StoredSwitchSectionProps {
  name: string;
  heading: string;
  label: string;
  className: string;
}

export function StoredSwitchSection({ name, heading, label, className }: StoredSwitchSectionProps) {
  const [on, setOn] = useState<boolean | null>(null);
  useEffect(() => void switchOn(name).then(setOn), [name]);
  if (on === null) return null;
  const flip = async (wanted: boolean) => {
    await invoke(`${wanted ? 'enable' : 'disable'}_${name}`).catch(logError);
    setOn((await switchOn(name)) ?? on);
  };
  return (
    <section class={`settings-section ${className}`}>
      <h2>{heading}</h2>
      <Switch label={label} on={on} onFlip={(wanted) => void flip(wanted)} />
    </section>
  );
}
