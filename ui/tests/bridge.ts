// Installs a fake shell bridge on the test page's window, answering through fakeBackEnd.
import { vi } from 'vitest';
import { fakeBackEnd } from './backEnd';

export function installFakeShell(answers: Record<string, unknown>, dataFolder = '/home/u/.local/share/com.kvq.dev') {
  const backEnd = fakeBackEnd(answers);
  const postMessage = vi.fn(async (message: { cmd?: string; args?: Record<string, unknown>; shell?: string }) => {
    // Like the shell, every answer is the rejection's message.
    if (message.shell === 'app_data_dir') throw new Error(JSON.stringify({ ok: dataFolder }));
    // The shell's other answers, where the test gives one (restored_page).
    if (message.shell && message.shell in answers) throw new Error(JSON.stringify({ ok: answers[message.shell] }));
    let envelope;
    try {
      envelope = { ok: await backEnd.invoke(message.cmd!, message.args) };
    } catch (error) {
      envelope = { err: error };
    }
    throw new Error(JSON.stringify(envelope));
  });
  window.webkit = { messageHandlers: { kvq: { postMessage } } };
  return { ...backEnd, postMessage };
}
