// What the list says about a server's delay: the real delay (one request through the server)
// when it was measured, else the TCP handshake's; "no answer" for a server that failed either
// way, told apart from one not measured yet.
import type { Server } from './servers';

export type Delay =
  | { kind: 'real' | 'tcp'; ms: number }
  | { kind: 'failed' }
  | { kind: 'unmeasured' };

export function delayOf(server: Server): Delay {
  const real = server.real_delay;
  if (typeof real === 'number' && real >= 0) return { kind: 'real', ms: real };
  // The proxy behind the server did not answer: its TCP figure would only mislead.
  if (real === null) return { kind: 'failed' };
  if (server.speed > 0) return { kind: 'tcp', ms: server.speed };
  return server.speed < 0 ? { kind: 'failed' } : { kind: 'unmeasured' };
}

export function delayText(delay: Delay): string {
  switch (delay.kind) {
    case 'real':
      return `real delay ${delay.ms} ms`;
    case 'tcp':
      return `TCP delay ${delay.ms} ms`;
    case 'failed':
      return 'no answer';
    case 'unmeasured':
      return 'not measured';
  }
}

export type DelayTone = 'grey' | 'green' | 'orange' | 'red';

/** The colour class of a delay (the colours themselves are in the style sheet). */
export function delayTone(delay: Delay): DelayTone {
  if (delay.kind === 'failed') return 'red';
  if (delay.kind === 'unmeasured') return 'grey';
  if (delay.ms <= 200) return 'green';
  if (delay.ms <= 400) return 'orange';
  return 'red';
}

const RANK = { real: 0, tcp: 1, unmeasured: 2, failed: 3 } as const;

/** Real delays first, then TCP ones, each quickest first; then the unmeasured; failures last. */
export function byDelay(servers: Server[]): Server[] {
  const keyed = servers.map((server, index) => ({ server, index, delay: delayOf(server) }));
  keyed.sort((a, b) => {
    const rank = RANK[a.delay.kind] - RANK[b.delay.kind];
    if (rank !== 0) return rank;
    const ms = ('ms' in a.delay ? a.delay.ms : 0) - ('ms' in b.delay ? b.delay.ms : 0);
    return ms !== 0 ? ms : a.index - b.index;
  });
  return keyed.map((entry) => entry.server);
}

/** The line under the list while a test runs: the TCP test, then the real delays as they come. */
export function progressText(testing: boolean, real: { done: number; total: number } | null): string | null {
  if (real) return `Measuring real delays: ${real.done} of ${real.total}`;
  return testing ? 'Measuring TCP delays...' : null;
}
