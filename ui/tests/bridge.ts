// Installs a fake shell bridge on the test page's window, answering through fakeBackEnd.
import { vi } from 'vitest';
import { fakeBackEnd } from './backEnd';

export function installFakeShell(answers: Record<string, unknown>, dataFolder = '/home/u/.local/share/com.kvq.dev') {
  const backEnd = fakeBackEnd(answers);
  const postMessage = vi.fn(async (message: { cmd?: string; args?: Record<string, unknown>; shell?: string }) => {
    if (message.shell === 'app_data_dir') return JSON.stringify({ ok: dataFolder });
    try {
      return JSON.stringify({ ok: await backEnd.invoke(message.cmd!, message.args) });
    } catch (error) {
      return JSON.stringify({ err: error });
    }
  });
  window.webkit = { messageHandlers: { kvq: { postMessage } } };
  return { ...backEnd, postMessage };
}
