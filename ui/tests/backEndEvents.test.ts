// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { onBackEndEvent } from '../src/backEndEvents';

const send = (type: string, detail: unknown) => window.dispatchEvent(new CustomEvent(type, { detail }));

describe('back-end events', () => {
  it('hand the payload of their own name to the handler until unsubscribed', () => {
    const handler = vi.fn();
    const unsubscribe = onBackEndEvent('connection', handler);
    send('kvq:connection', { serving: true });
    send('kvq:other', { serving: false });
    send('connection', { serving: false });
    send('kvq:connection', null); // a payload that is no object is no news
    unsubscribe();
    send('kvq:connection', { serving: false });
    expect(handler.mock.calls).toEqual([[{ serving: true }]]);
  });
});
