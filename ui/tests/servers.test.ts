import { describe, expect, it } from 'vitest';
import { expiry, faceText, listedServers } from '../src/home/servers';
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

describe('listed servers', () => {
  it('leave out the information entry and keep the order received', () => {
    const servers = [server(3, 'NL'), infoEntry('Expires 31.12.2026', 1), server(0, 'DE')];
    expect(listedServers(servers, INFO_DOMAIN).map((entry) => entry.id)).toEqual([3, 0]);
  });
});

describe('expiry', () => {
  const today = new Date(2026, 2, 7); // 7 March 2026
  const shown = (text: string, expired = false) => ({ text, expired });

  it.each([
    ['a date to come', [server(0, 'DE'), infoEntry('Until 01.04.2026')], shown('Until 01.04.2026')],
    ['today itself', [infoEntry('07.03.2026')], shown('07.03.2026')],
    ['yesterday', [infoEntry('Until 06.03.2026')], shown('Until 06.03.2026', true)],
    ['a year-month-day date passed', [infoEntry('2025-12-31')], shown('2025-12-31', true)],
    ['no date in it', [infoEntry('Unlimited')], shown('Unlimited')],
    ['a date that does not exist', [infoEntry('31.02.2020')], shown('31.02.2020')],
    ['digits that only end like a date', [infoEntry('123.01.20200')], shown('123.01.20200')],
    // Shown without the override, so its date reads 9902.10.10: no day.month.year in it.
    ['a date reversed by an override', [infoEntry('\u202e0202.10.10')], shown('\u202e0202.10.10')],
    ['without an information entry, nothing', [server(0, 'DE')], null],
    ['an information entry without a name', [infoEntry('')], null],
    ['a server named like a date is no information entry', [server(0, '31.12.2009')], null],
  ])('%s', (_, servers, expected) => {
    expect(expiry(servers, INFO_DOMAIN, today)).toEqual(expected);
  });
});
