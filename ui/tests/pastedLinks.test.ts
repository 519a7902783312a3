import { describe, expect, it, vi } from 'vitest';
import { addLinks, asOneLine, readPasted, refusalReason } from '../src/servers/pastedLinks';
import { fakeBackEnd, Refusal } from './backEnd';

vi.spyOn(console, 'error').mockImplementation(() => {});

const TROJAN = 'trojan://secret@one.example.net:443?security=tls&type=tcp#One';
const VLESS = 'vless://uuid@nl.example.net:8443?security=reality&fp=chrome&pbk=k&sni=s&sid=1#NL';
const base64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

describe('what a pasted text holds', () => {
  it.each([
    ['one link, blanks around it', ` ${TROJAN}\n`, { kind: 'links', links: [TROJAN] }],
    ['lines of links, blank lines and CRLF between', `${TROJAN}\r\n\n${VLESS}`, { kind: 'links', links: [TROJAN, VLESS] }],
    ['a list pasted into one line, blanks between', asOneLine(`${TROJAN}\n${VLESS}\n`), { kind: 'links', links: [TROJAN, VLESS] }],
    ['a bad link among good ones is still a link', `${TROJAN}\nss://x`, { kind: 'links', links: [TROJAN, 'ss://x'] }],
    ['a base64 list, wrapped', base64(`${TROJAN}\n${VLESS}`).replace(/(.{40})/g, '$1\n'), { kind: 'base64', links: [TROJAN, VLESS] }],
    ['a base64 list in the URL-safe alphabet, unpadded', base64(`${VLESS}\n`).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, ''), { kind: 'base64', links: [VLESS] }],
  ])('%s', (_, text, held) => {
    expect(readPasted(text)).toMatchObject(held);
  });

  it.each([
    ['an account key', 'abcd-efgh'],
    ['an account key that happens to be base64', 'abcdefgh'],
    ['a subscription address', 'https://kvq.test/account/abcd'],
    ['an http address', 'http://kvq.test/account/abcd'],
    ['the keyword', 'MANUAL'],
    ['a link behind other text', `x ${TROJAN}x`],
    ['base64 of a text that is no list', base64('hello world')],
    ['a link with a subscription address after it', `${TROJAN}\nhttps://kvq.test/account/abcd`],
    ['nothing', '  \n '],
  ])('%s is left to the subscription flows', (_, text) => {
    expect(readPasted(text)).toEqual({ kind: 'none' });
  });
});

describe('why a link is refused', () => {
  it.each([
    ['no scheme', 'secret@h.example.net:443#N', 'it is not a share link (it does not begin with a scheme and "://")'],
    ['no name', 'trojan://secret@h.example.net:443', 'it has no name (the part after "#")'],
    ['no "@"', 'trojan://h.example.net:443#N', 'it has no server address (the part after "@")'],
    ['no port', 'trojan://secret@h.example.net#N', 'it has no port (a ":" after the server address)'],
    ['a port that is no number', 'trojan://secret@h.example.net:443a?type=tcp#N', 'its port "443a" is not a number'],
    ['a port past 32 bits', 'trojan://secret@h.example.net:2147483648#N', 'its port "2147483648" is not a number'],
    ['VLESS without its Reality keys', 'vless://id@h.example.net:443?security=reality&sni=s#N', 'a VLESS link needs fp=, pbk=, sid= and it lacks them'],
    ['VLESS over gRPC', `${VLESS.replace('#NL', '')}&type=grpc&serviceName=s#N`, 'a VLESS link over gRPC cannot be used'],
    ['trojan over gRPC without a service name', 'trojan://secret@h.example.net:443?x=1&type=grpc&security=tls#N', 'a gRPC link needs serviceName='],
    ['an address with "/"', 'trojan://secret@../x:443#N', 'its server address contains "/"'],
  ])('%s', (_, link, reason) => {
    expect(refusalReason(link)).toBe(reason);
  });

  it.each([
    ['trojan', TROJAN],
    ['VLESS', VLESS],
    ['a port with a sign and blanks, a line feed', 'trojan://secret@h.example.net: +443\n#N'],
    ['trojan over gRPC with a service name', 'trojan://secret@h.example.net:443?security=tls&type=grpc&serviceName=s#N'],
  ])('one the import reads is not refused: %s', (_, link) => {
    expect(refusalReason(link)).toBeNull();
  });
});

describe('adding links', () => {
  it('adds the ones that fit, one add_server each, and names each refused one by position, name and host, never its password', async () => {
    const refusedByBackEnd = 'trojan://secret@full.example.net:443#Full%20Disk';
    const { invoke, log } = fakeBackEnd({
      add_server: ({ s }: Record<string, unknown>) => (s === refusedByBackEnd ? new Refusal(false) : true),
    });
    const links = [TROJAN, 'trojan://secret@bad.example.net:x#Bad', refusedByBackEnd, 'nonsense'];
    const outcome = await addLinks(links, invoke);
    expect(outcome).toEqual({
      added: 1,
      refused: [
        'Link 2 (Bad, bad.example.net) was not added: its port "x" is not a number.',
        'Link 3 (Full Disk, full.example.net) was not added: the program could not store it (the log says why).',
        'Link 4 was not added: it is not a share link (it does not begin with a scheme and "://").',
      ],
      left: links.slice(1).join(' '),
    });
    expect(log()).toEqual([`add_server {"s":"${TROJAN}"}`, `add_server {"s":"${refusedByBackEnd}"}`]);
    expect(outcome.refused.join('\n')).not.toContain('secret');
  });

  it.each([
    ['trojan', 'trojan://se@cret@t.example.net:x#T', 'Link 1 (T, t.example.net) was not added: its port "x" is not a number.'],
    ['VLESS', 'vless://se@cret@v.example.net:443?security=reality#V', 'Link 1 (V, v.example.net) was not added: a VLESS link needs fp=, pbk=, sni=, sid= and it lacks them.'],
    ['shadowsocks', 'ss://aes-256-gcm:se@cret@s.example.net#S', 'Link 1 (S, s.example.net) was not added: it has no port (a ":" after the server address).'],
  ])('a %s secret holding "@" is not named as the host', async (_, link, line) => {
    const { invoke } = fakeBackEnd({ add_server: true });
    const { refused } = await addLinks([link], invoke);
    expect(refused).toEqual([line]);
    expect(refused[0]).not.toContain('cret');
  });
});
