import { describe, expect, it } from 'vitest';
import { linkDisplay } from '../src/settings/manualLink';

describe('a manual link as listed', () => {
  it.each([
    ['trojan', 'trojan://pw@de.example.net:443?security=tls&type=tcp#Frankfurt', { name: 'Frankfurt', host: 'de.example.net', port: '443' }],
    ['VLESS, its user id left out with the query', 'vless://0d1e-uuid@nl.example.net:8443?security=reality&pbk=k&sid=1#NL', { name: 'NL', host: 'nl.example.net', port: '8443' }],
    ['a name percent-decoded, a bad byte as U+FFFD', 'trojan://pw@h.example.net:1#My%20Server%FF', { name: 'My Server\ufffd', host: 'h.example.net', port: '1' }],
    ['a port without a query, cleaned', 'trojan://pw@h.example.net: 443\n#N', { name: 'N', host: 'h.example.net', port: '443' }],
    ['a password holding ":" and "#" cut as the import cuts it', 'trojan://p:w@h.example.net:443#N#rest', { name: 'N', host: 'h.example.net', port: '443' }],
    // The host follows the user part's last "@"; one in the query or the name stays there.
    ['a trojan password holding "@"', 'trojan://p@ss:w@rd@t.example.net:443?security=tls#T', { name: 'T', host: 't.example.net', port: '443' }],
    ['a VLESS user id holding "@"', 'vless://id@x@v.example.net:8443?security=reality#V', { name: 'V', host: 'v.example.net', port: '8443' }],
    ['a shadowsocks password holding "@"', 'ss://aes-256-gcm:p@ss@s.example.net:8388#S', { name: 'S', host: 's.example.net', port: '8388' }],
    ['a hysteria2 password holding "@@"', 'hysteria2://pa@@ss@h.example.net:443?sni=h#H', { name: 'H', host: 'h.example.net', port: '443' }],
    ['an "@" in the query and the name', 'trojan://pw@q.example.net:443?path=%2Fa@b#N@home', { name: 'N@home', host: 'q.example.net', port: '443' }],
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
