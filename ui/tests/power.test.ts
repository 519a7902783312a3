import { describe, expect, it } from 'vitest';
import { decidePower, type PowerState } from '../src/home/power';
import { INFO_DOMAIN, infoEntry, server } from './fixtures';

const servers = [server(0, 'DE Frankfurt', 80, 'de.example.net'), infoEntry('Expires soon', 1)];
const base: PowerState = { ready: true, clashMode: false, connected: false, chosen: null, servers };
const chosen = (id: number) => ({ id, name: 'picked', speed: 80 });

describe('power button decision', () => {
  it.each<[string, Partial<PowerState>, ReturnType<typeof decidePower>]>([
    ['not ready: nothing, even in Clash mode', { ready: false, clashMode: true }, { action: 'none' }],
    ['Clash mode, off', { clashMode: true }, { action: 'connect-automatic' }],
    ['Clash mode, on', { clashMode: true, connected: true }, { action: 'disconnect' }],
    ['nothing picked: the list opens', {}, { action: 'open-list' }],
    ['a restored face is no pick', { connected: true }, { action: 'open-list' }],
    ['the pick left the list', { chosen: chosen(7) }, { action: 'open-list' }],
    ['the pick is the information entry', { chosen: chosen(1) }, { action: 'open-list' }],
    ['picked, off', { chosen: chosen(0) }, { action: 'connect', domain: 'de.example.net' }],
    ['picked, on', { chosen: chosen(0), connected: true }, { action: 'disconnect' }],
  ])('%s', (_, change, action) => {
    expect(decidePower({ ...base, ...change }, INFO_DOMAIN)).toEqual(action);
  });
});
