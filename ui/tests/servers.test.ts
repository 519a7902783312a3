import { describe, expect, it } from 'vitest';
import { expiryText, faceText, listedServers, speedText, speedTone } from '../src/home/servers';
import { INFO_DOMAIN, infoEntry, server } from './fixtures';

describe('server list face', () => {
  const failed = [server(0, 'DE', -1), server(1, 'NL', -1)];
  it.each([
    ['a picked label wins', 'NL Amsterdam', [server(0, 'DE', 0)], true, 'NL Amsterdam'],
    ['no entries', null, [], true, 'No servers'],
    ['a test in flight', null, [server(0, 'DE', 0), server(1, 'NL', 0)], true, 'Testing speed...'],
    ['a test in flight over old speeds', null, [server(0, 'DE', 40)], true, 'Testing speed...'],
    ['every test failed', null, failed, false, 'No server answered'],
    ['not measured, no test running', null, [server(0, 'DE', 0), server(1, 'NL', 0)], false, 'Select a server'],
    ['one failed, one not measured', null, [server(0, 'DE', -1), server(1, 'NL', 0)], false, 'Select a server'],
    ['one answered', null, [server(0, 'DE', -1), server(1, 'NL', 40)], false, 'Select a server'],
  ])('%s', (_, label, entries, testing, face) => {
    expect(faceText(label, entries, testing)).toBe(face);
  });
});

describe('speeds', () => {
  it.each([
    [-1, '', 'grey'],
    [0, '... ms', 'grey'],
    [1, '1 ms', 'green'],
    [200, '200 ms', 'green'],
    [201, '201 ms', 'orange'],
    [400, '400 ms', 'orange'],
    [401, '401 ms', 'red'],
  ])('%i ms reads %j in %s', (speed, text, tone) => {
    expect(speedText(speed)).toBe(text);
    expect(speedTone(speed)).toBe(tone);
  });
});

describe('listed servers', () => {
  it('leave out the information entry and keep the order received', () => {
    const servers = [server(3, 'NL'), infoEntry('Expires 31.12.2026', 1), server(0, 'DE')];
    expect(listedServers(servers, INFO_DOMAIN).map((entry) => entry.id)).toEqual([3, 0]);
  });
});

describe('expiry text', () => {
  const today = new Date(2026, 2, 7); // 7 March 2026

  it.each([
    ['the information entry names it', [server(0, 'DE'), infoEntry('Until 01.04.2026')], 'Until 01.04.2026'],
    ['without one, today', [server(0, 'DE')], '07.03.2026'],
    ['an information entry without a name', [infoEntry('')], '07.03.2026'],
    ['a server named like a date is no information entry', [server(0, '31.12.2099')], '07.03.2026'],
  ])('%s', (_, servers, text) => {
    expect(expiryText(servers, INFO_DOMAIN, today)).toBe(text);
  });
});
