// A stand-in for the shell bridge in unit tests: answers commands from a table and records
// every call in order.
import type { Invoke } from '../src/invoke';

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export class Refusal {
  constructor(readonly value: unknown) {}
}

export function fakeBackEnd(answers: Record<string, Answer> = {}) {
  const calls: string[] = [];
  const args: Record<string, unknown>[] = [];
  const invoke = (async (cmd: string, callArgs: Record<string, unknown> = {}) => {
    calls.push(cmd);
    args.push(callArgs);
    const answer = answers[cmd];
    const value = typeof answer === 'function' ? (answer as (a: typeof callArgs) => unknown)(callArgs) : answer;
    const settled = await value;
    if (settled instanceof Refusal) throw settled.value;
    return settled ?? null;
  }) as Invoke;
  /** The calls as "cmd" or "cmd {args}" lines, for comparing whole sequences. */
  const log = () => calls.map((cmd, i) => (Object.keys(args[i]!).length ? `${cmd} ${JSON.stringify(args[i])}` : cmd));
  /** Forgets the calls so far. */
  const reset = () => {
    calls.length = 0;
    args.length = 0;
  };
  return { invoke, calls, log, reset };
}
