import { describe, expect, it } from 'vitest';
import { linkDisplay } from '../src/settings/manualLink';

describe('a manual link as listed', () => {
  it.each([
    ['trojan', 'trojan://pw@de.example.net:443?security=tls&type=tcp#Frankfurt', { name: 'Frankfurt', host: 'de.example.net', port: '443' }],
    ['VLESS, its user id left out with the query', 'vless://0d1e-uuid@nl.example.net:8443?security=reality&pbk=k&sid=1#NL', { name: 'NL', host: 'nl.example.net', port: '8443' }],
    ['a name percent-decoded, a bad byte as U+FFFD', 'trojan://pw@h.example.net:1#My%20Server%FF', { name: 'My Server\ufffd', host: 'h.example.net', port: '1' }],
    ['a port without a query, cleaned', 'trojan://pw@h.example.net: 443\n#N', { name: 'N', host: 'h.example.net', port: '443' }],
    ['a password holding ":" and "#" cut as the import cuts it', 'trojan://p:w@h.example.net:443#N#rest', { name: 'N', host: 'h.example.net', port: '443' }],
  ])('%s', (_, link, shown) => {
    expect(linkDisplay(link)).toEqual(shown);
  });

  it.each([
    ['no "#"', 'trojan://pw@h.example.net:443'],
    ['no "@"', 'trojan://h.example.net:443#N'],
    ['no ":" after the "@"', 'trojan://pw@h.example.net#N'],
    ['no "://" before the "@"', 'pw@h.example.net:443#N'],
  ])('one the import refuses is not read: %s', (_, link) => {
    expect(linkDisplay(link)).toBeNull();
  });
});
