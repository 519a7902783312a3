import { describe, expect, it } from 'vitest';
import { byDelay, delayOf, delayText, delayTone, progressText } from '../src/home/delays';
import { countryName, countryOf, flagOf } from '../src/home/flags';
import { searchOffered, searchServers } from '../src/home/serverSearch';
import type { Server } from '../src/home/servers';
import { server } from './fixtures';

const measured = (name: string, speed: number, real?: number | null): Server => ({
  ...server(0, name, speed),
  ...(real === undefined ? {} : { real_delay: real }),
});

describe('a delay as the list tells it', () => {
  it.each([
    ['not measured yet', 0, undefined, 'not measured', 'grey'],
    ['TCP only', 120, undefined, 'TCP delay 120 ms', 'green'],
    ['TCP at the orange edge', 201, undefined, 'TCP delay 201 ms', 'orange'],
    ['TCP failed', -1, undefined, 'no answer', 'red'],
    ['real wins over TCP', 40, 450, 'real delay 450 ms', 'red'],
    ['real though TCP failed', -1, 200, 'real delay 200 ms', 'green'],
    ['TCP answered, nothing through the tunnel', 40, null, 'no answer', 'red'],
  ])('%s', (_, speed, real, text, tone) => {
    const delay = delayOf(measured('DE', speed, real));
    expect(delayText(delay)).toBe(text);
    expect(delayTone(delay)).toBe(tone);
  });
});

describe('sorting by delay', () => {
  it('puts real delays first, then TCP ones, each quickest first, then the unmeasured, failures last', () => {
    const servers = [
      measured('failed tcp', -1),
      measured('tcp 90', 90),
      measured('unmeasured', 0),
      measured('real 300', 20, 300),
      measured('failed real', 10, null),
      measured('tcp 30', 30),
      measured('real 80', 500, 80),
      measured('unmeasured too', 0),
    ];
    expect(byDelay(servers).map((entry) => entry.name)).toEqual([
      'real 80', 'real 300', 'tcp 30', 'tcp 90', 'unmeasured', 'unmeasured too', 'failed tcp', 'failed real',
    ]);
    expect(servers[0]!.name).toBe('failed tcp'); // the list itself keeps its order
  });
});

describe('search', () => {
  const servers = [
    { ...server(0, 'DE Frankfurt 1', 0, 'fra.example.net'), country_code: 'DE' },
    { ...server(1, 'NL Amsterdam', 0, 'ams.example.net'), country_code: 'NL' },
    { ...server(2, 'DE Second', 0, 'fra.example.net'), server: 'fra.example.net:8443', country_code: 'DE' },
  ];
  const names = (query: string) => searchServers(servers, query).map((entry) => entry.name);

  it.each([
    ['', ['DE Frankfurt 1', 'NL Amsterdam', 'DE Second']],
    ['  ', ['DE Frankfurt 1', 'NL Amsterdam', 'DE Second']],
    ['amster', ['NL Amsterdam']],
    ['FRA', ['DE Frankfurt 1', 'DE Second']],
    ['8443', ['DE Second']],
    ['germany', ['DE Frankfurt 1', 'DE Second']],
    ['netherlands', ['NL Amsterdam']],
    ['germany second', ['DE Second']],
    ['nowhere', []],
  ])('%j finds %j', (query, found) => {
    expect(names(query)).toEqual(found);
  });

  it('is offered once the list has more than 20 servers', () => {
    expect([20, 21].map(searchOffered)).toEqual([false, true]);
  });
});

describe('flags', () => {
  it.each([
    ['DE', '🇩🇪', 'Germany'],
    ['nl', '🇳🇱', 'Netherlands'],
    ['', null, null],
    ['D', null, null],
    ['D1', null, null],
  ])('%j', (code, flag, name) => {
    expect(flagOf(code)).toBe(flag);
    expect(countryName(code)).toBe(name);
  });
});

describe("a server's country", () => {
  it.each([
    ['DE Frankfurt', 'DE', 'DE'],
    ['NL-2', 'NL', 'NL'],
    ['US', 'US', 'US'],
    ['Server 1', 'Se', null],
    ['SERVER 1', 'SE', null],
    ['XX Nowhere', 'XX', null],
    ['🇩🇪 Berlin', '🇩', null],
  ])('of %j (code %j) is %j', (name, code, country) => {
    expect(countryOf({ name, country_code: code })).toBe(country);
  });
});

describe('progress', () => {
  it.each([
    [false, null, null],
    [true, null, 'Measuring TCP delays...'],
    [false, { done: 120, total: 2000 }, 'Measuring real delays: 120 of 2000'],
    [true, { done: 0, total: 2 }, 'Measuring real delays: 0 of 2'],
  ])('testing %j, real %j', (testing, real, text) => {
    expect(progressText(testing, real)).toBe(text);
  });
});
