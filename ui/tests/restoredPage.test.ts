// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { keepOnRelease, takeRestoredPage } from '../src/restoredPage';

vi.spyOn(console, 'error').mockImplementation(() => {});

describe('a page made again', () => {
  it('restores what was kept before the news held meanwhile is dispatched, so the news wins', async () => {
    const seen: string[] = [];
    const listener = (event: Event) => seen.push(`event ${JSON.stringify((event as CustomEvent).detail)}`);
    window.addEventListener('kvq:connection', listener);
    const held = { state: { tab: 'Logs' }, events: [{ type: 'kvq:connection', detail: { lost: true } }] };
    await takeRestoredPage<{ tab: string }>((kept) => seen.push(`restore ${kept.tab}`), async () => held);
    window.removeEventListener('kvq:connection', listener);
    expect(seen).toEqual(['restore Logs', 'event {"lost":true}']);
  });

  it('restores nothing for a page made for the first time, or when the shell cannot answer', async () => {
    const restored: unknown[] = [];
    await takeRestoredPage((kept) => restored.push(kept), async () => ({ state: null, events: [] }));
    await takeRestoredPage((kept) => restored.push(kept), () => Promise.reject('no shell'));
    expect(restored).toEqual([]);
  });

  it('answers the shell with what the screen keeps, until the screen stops keeping', () => {
    const stop = keepOnRelease(() => ({ tab: 'Info' }));
    expect(window.kvqSaveState?.()).toEqual({ tab: 'Info' });
    stop();
    expect(window.kvqSaveState).toBeUndefined();
  });
});
