// The only way the page reaches the back end: a script message to the shell, answered with the
// JSON text of an envelope {ok: answer} or {err: error value}. Text crosses from the shell to
// the page in one piece, however big the answer; the page parses it here.

export type Envelope = { ok: unknown } | { err: unknown };

interface ShellMessage {
  cmd?: string;
  args?: Record<string, unknown>;
  shell?: string;
}

interface MessageHandler {
  postMessage(message: ShellMessage): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kvq?: MessageHandler } };
  }
}

function handler(): MessageHandler {
  const kvq = window.webkit?.messageHandlers?.kvq;
  if (!kvq) throw new Error('the shell bridge is missing');
  return kvq;
}

async function send(message: ShellMessage): Promise<unknown> {
  const envelope = JSON.parse(await handler().postMessage(message)) as Envelope;
  if ('ok' in envelope) return envelope.ok;
  // The back end's error values are plain JSON (false, a text): reject with the value itself.
  throw envelope.err;
}

/** Calls a back-end command; resolves with its answer, rejects with its error value. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return send({ cmd, args }) as Promise<T>;
}

/** Asks the shell itself (not the command table) for the value it answers under `name`. */
export function askShell<T = unknown>(name: string): Promise<T> {
  return send({ shell: name }) as Promise<T>;
}

/** The program's data folder, as the shell resolves it. */
export function appDataDir(): Promise<string> {
  return askShell<string>('app_data_dir');
}

export type Invoke = typeof invoke;
