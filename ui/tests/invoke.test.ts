import { afterEach, describe, expect, it, vi } from 'vitest';
import { appDataDir, invoke } from '../src/invoke';

// Answers like the shell: the envelope's text as the message of the call's rejection.
function installBridge(answer: (message: unknown) => unknown) {
  const postMessage = vi.fn(async (message: unknown) => {
    throw new Error(JSON.stringify(answer(message)));
  });
  vi.stubGlobal('window', { webkit: { messageHandlers: { kvq: { postMessage } } } });
  return postMessage;
}

afterEach(() => vi.unstubAllGlobals());

describe('bridge', () => {
  it('sends the command with its arguments and resolves with the answer', async () => {
    const postMessage = installBridge(() => ({ ok: [1, 2] }));
    await expect(invoke('test_servers', { timeout: 5 })).resolves.toEqual([1, 2]);
    await expect(invoke('stop')).resolves.toEqual([1, 2]);
    expect(postMessage.mock.calls).toEqual([[{ cmd: 'test_servers', args: { timeout: 5 } }], [{ cmd: 'stop', args: {} }]]);
  });

  it.each([[false], ['command Stop not found'], [null]])('rejects with the error value %j itself', async (value) => {
    installBridge(() => ({ err: value }));
    await expect(invoke('Stop')).rejects.toBe(value);
  });

  it('resolves a null answer as null, not as a failure', async () => {
    installBridge(() => ({ ok: null }));
    await expect(invoke('stop')).resolves.toBeNull();
  });

  it('asks the shell for the data folder', async () => {
    const postMessage = installBridge(() => ({ ok: '/home/u/.local/share/com.kvq.dev' }));
    await expect(appDataDir()).resolves.toBe('/home/u/.local/share/com.kvq.dev');
    expect(postMessage).toHaveBeenCalledWith({ shell: 'app_data_dir' });
  });

  it.each([
    ['a refusal of WebKit', () => Promise.reject(new Error('handler went away')), 'handler went away'],
    ['a call resolved without an answer', () => Promise.resolve(undefined), 'without an answer'],
    ['a rejection that is not an envelope', () => Promise.reject(new Error('[1]')), '[1]'],
  ])('rejects with an Error on %s', async (_, settle, text) => {
    vi.stubGlobal('window', { webkit: { messageHandlers: { kvq: { postMessage: vi.fn(settle) } } } });
    await expect(invoke('stop')).rejects.toThrow(text);
  });

  it('rejects when the page runs outside the shell', async () => {
    vi.stubGlobal('window', {});
    await expect(invoke('stop')).rejects.toThrow('bridge');
  });
});
