import { describe, expect, it } from 'vitest';
import { decidePower, type PowerState } from '../src/home/power';
import { INFO_DOMAIN, infoEntry, server } from './fixtures';

const servers = [server(0, 'DE Frankfurt', 80, 'de.example.net'), infoEntry('Expires soon', 1)];
const base: PowerState = { clashMode: false, connected: false, chosen: null, servers };
const chosen = (domain: string) => ({ domain, name: 'picked' });

describe('power button decision', () => {
  it.each<[string, Partial<PowerState>, ReturnType<typeof decidePower>]>([
    ['Clash mode, off', { clashMode: true }, { action: 'connect-automatic' }],
    ['Clash mode, on', { clashMode: true, connected: true }, { action: 'disconnect' }],
    ['nothing picked: the list opens', {}, { action: 'open-list' }],
    ['connected without a pick (shown after a reload) disconnects', { connected: true }, { action: 'disconnect' }],
    ['the pick left the list', { chosen: chosen('gone.example.net') }, { action: 'open-list' }],
    ['the pick is the information entry', { chosen: chosen(INFO_DOMAIN) }, { action: 'open-list' }],
    ['picked, off', { chosen: chosen('de.example.net') }, { action: 'connect', domain: 'de.example.net' }],
    ['picked, on, its server no longer listed', { chosen: chosen('gone.example.net'), connected: true }, { action: 'disconnect' }],
    [
      'a re-import moved the pick to another position',
      { chosen: chosen('one.example.net'), servers: [server(0, 'Local Two', 0, 'two.example.net'), server(1, 'Local One', 0, 'one.example.net')] },
      { action: 'connect', domain: 'one.example.net' },
    ],
  ])('%s', (_, change, action) => {
    expect(decidePower({ ...base, ...change }, INFO_DOMAIN)).toEqual(action);
  });
});
