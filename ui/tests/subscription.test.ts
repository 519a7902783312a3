import { describe, expect, it } from 'vitest';
import { decideSubmit, isValidSubscriptionAddress, withAccountPrefix } from '../src/start/subscription';

const PREFIX = 'https://vpn.example.com/account/';

describe('subscription address rule', () => {
  it.each([
    ['https://vpn.example.com/account/abcd-efgh', true],
    ['http://vpn.example.com/account/abcd', true],
    ['vpn.example.com', true],
    ['example.co.uk/path', true],
    ['a.bc', true],
    ['a.b', false], // top level needs two characters
    ['a.abcdefg', true], // the path part takes what the six-letter top level leaves
    ['https://vpn.example.com/Account/AbCd_9.x-y', true], // upper case is fine in the path
    ['https://VPN.example.com/account/x', false], // but not in the host
    // Two top-level letters suffice; what follows counts as path, upper case included.
    ['https://vpn.example.COM/account', true],
    ['https://vpn.example.com/account/key?token=1', false],
    ['https://vpn.example.com/account/ke y', false],
    ['https://vpn.example.com:8443/account/key', false],
    ['https://vpn.example.com/account/key ', false],
    ['https://', false],
    ['', false],
    ['.com', false],
    ['https://-.-.com', true],
    ['ftp://vpn.example.com', false],
    ['https://vpn.c1', false], // the top level is letters and dots only
    ['https://ünï.example.com', false],
  ])('%s → %s', (address, valid) => {
    expect(isValidSubscriptionAddress(address)).toBe(valid);
  });

  it('agrees with the rule written as a regular expression on many short texts', () => {
    const reference = /^(https?:\/\/)?[a-z0-9.-]+\.[a-z.]{2,6}[/\w.-]*$/;
    const alphabet = ['a', 'b', 'Z', '1', '.', '-', '/', '_', ':', '?', ' '];
    let seed = 42;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let i = 0; i < 20000; i++) {
      const scheme = ['', 'http://', 'https://'][random(3)];
      const body = Array.from({ length: random(12) }, () => alphabet[random(alphabet.length)]).join('');
      const text = scheme + body;
      expect(isValidSubscriptionAddress(text), JSON.stringify(text)).toBe(reference.test(text));
    }
  });

  it('answers at once on a 100,000-character near-miss', () => {
    const nearMiss = 'https://' + 'a.'.repeat(50_000) + '?';
    expect(nearMiss.length).toBeGreaterThan(100_000);
    expect(isValidSubscriptionAddress(nearMiss)).toBe(false);
    expect(isValidSubscriptionAddress(nearMiss.slice(0, -1))).toBe(true);
  });
});

describe('account address prefix', () => {
  it.each([
    ['abcd-efgh', PREFIX + 'abcd-efgh'],
    ['  abcd-efgh \n', PREFIX + 'abcd-efgh'],
    [' https://other.example.org/sub ', 'https://other.example.org/sub'],
    // Only https counts as an address: an http one gets the prefix and then fails the rule.
    ['http://vpn.example.com/account/k', PREFIX + 'http://vpn.example.com/account/k'],
  ])('%j → %j', (typed, sub) => {
    expect(withAccountPrefix(typed, PREFIX)).toBe(sub);
  });
});

describe('start screen submit decision', () => {
  it.each([
    ['abcd-efgh', false, { action: 'send', sub: PREFIX + 'abcd-efgh' }],
    ['MANUAL', false, { action: 'switch-to-manual' }],
    ['manual', false, { action: 'switch-to-manual' }],
    [' manual', false, { action: 'send', sub: PREFIX + 'manual' }], // only the exact word switches
    ['http://vpn.example.com/account/k', false, { action: 'refuse' }],
    ['https://vpn.example.com/account/k?x=1', false, { action: 'refuse' }],
    ['https://Vpn.example.com/account/k', false, { action: 'refuse' }],
    // Manual mode sends whatever is stored, trimmed; "MANUAL" itself if nothing was typed.
    ['MANUAL', true, { action: 'send', sub: 'MANUAL' }],
    ['  dHJvamFuOi8v\n', true, { action: 'send', sub: 'dHJvamFuOi8v' }],
  ])('%j in manual mode %s', (text, manual, decision) => {
    expect(decideSubmit(text, manual, PREFIX)).toEqual(decision);
  });
});
