// Tells the user, once, that their settings file could not be read and where the back end kept
// it: asked as the page loads, whichever screen it shows.
import type { Invoke } from './invoke';
import { logError } from './logError';

export function configNoticeText(path: string): string {
  return `Your settings file could not be read, so KVQ VPN started with fresh settings. The old file was kept as ${path}.`;
}

export async function showConfigNotice(invoke: Invoke, alert: (text: string) => void): Promise<void> {
  try {
    const moved = await invoke('take_config_notice');
    if (typeof moved === 'string' && moved !== '') alert(configNoticeText(moved));
  } catch (error) {
    logError(error);
  }
}
