// The only way the page reaches the back end: a script message to the shell. The shell answers
// every call by rejecting it with an Error whose message is the JSON text of an envelope
// {ok: answer} or {err: error value}: that way the answer crosses as one plain string, however
// big, and no script value of the shell's is involved. The page parses it here.

export type Envelope = { ok: unknown } | { err: unknown };

interface ShellMessage {
  cmd?: string;
  args?: Record<string, unknown>;
  shell?: string;
}

interface MessageHandler {
  postMessage(message: ShellMessage): Promise<unknown>;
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

function readEnvelope(text: string): Envelope {
  try {
    const envelope = JSON.parse(text) as unknown;
    if (envelope !== null && typeof envelope === 'object' && ('ok' in envelope || 'err' in envelope))
      return envelope as Envelope;
  } catch {
    // not an envelope: WebKit's own refusal of the call, told as it is
  }
  throw new Error(text);
}

/** The envelope the shell answered `answer` with: the message of the call's rejection. */
function envelopeOf(answer: unknown): Envelope {
  if (answer instanceof Error) return readEnvelope(answer.message);
  throw answer;
}

async function send(message: ShellMessage): Promise<unknown> {
  let envelope: Envelope;
  try {
    await handler().postMessage(message);
    // Resolved: WebKit ended the call itself, without the shell's envelope.
    throw new Error('the shell ended the call without an answer');
  } catch (answer) {
    envelope = envelopeOf(answer);
  }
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
