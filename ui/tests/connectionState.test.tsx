// @vitest-environment happy-dom
// What the home screen says under the power button while on: the server in words, the time
// connected and the traffic figures of each second, written as a person reads them.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../src/app';
import { amountText, durationText, rateText } from '../src/home/trafficFigures';
import { installFakeShell } from './bridge';
import { connection, servingXray } from './fixtures';

describe('the figures', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KiB'],
    [1536, '1.5 KiB'],
    [10 * 1024 - 52, '9.9 KiB'],
    [10 * 1024 - 51, '10 KiB'],
    [1024 * 1024 - 400, '1.0 MiB'],
    [230 * 2 ** 20, '230 MiB'],
    [3 * 2 ** 30, '3.0 GiB'],
    [3000000 * 2 ** 30, '2930 TiB'],
  ])('%d bytes are %s, as the tray writes them', (bytes, text) => {
    expect(amountText(bytes)).toBe(text);
  });

  it('rates are per second, the time connected is H:MM:SS and never below zero', () => {
    expect(rateText(1536)).toBe('1.5 KiB/s');
    expect(durationText(5_400)).toBe('0:00:05');
    expect(durationText((3600 + 2 * 60 + 3) * 1000)).toBe('1:02:03');
    expect(durationText((2 * 86400 + 3 * 3600 + 4 * 60 + 5) * 1000)).toBe('2 d 3:04:05');
    expect(durationText(-5000)).toBe('0:00:00');
  });
});

describe('the state under the power button', () => {
  const servers = [{ id: 0, name: 'DE Frankfurt', domain: 'de.example.net', port: 443, speed: 80, is_running: false, country_code: 'DE' }];
  const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
  const news = (name: string, detail: object) =>
    act(() => void window.dispatchEvent(new CustomEvent(`kvq:${name}`, { detail })));
  afterEach(() => render(null, document.body));

  async function openHome() {
    installFakeShell({ get_servers: servers, test_servers: servers, start: true, is_supported: true });
    history.replaceState(null, '', '/home');
    const root = document.createElement('div');
    document.body.replaceChildren(root);
    await act(() => render(<App />, root));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  }

  it('names the server, counts the time from the back end and shows each second’s figures, not announced', async () => {
    await openHome();
    await news('connection', { ...servingXray('de.example.net'), reachable: null, since: Date.now() - 65_000 });
    expect($('.connected-to')?.textContent).toBe('Connecting to DE Frankfurt');
    await news('connection', { ...servingXray('de.example.net'), reachable: true, since: Date.now() - 65_000 });
    expect($('.connected-to')?.textContent).toBe('Connected to DE Frankfurt');
    expect($('.connected-to')?.getAttribute('role')).toBe('status');
    expect($('.connected-time')?.textContent).toBe('0:01:05');
    await news('traffic', { down_rate: 1258291, up_rate: 3072, down_total: 35 * 2 ** 20, up_total: 1126 });
    expect([$('.down-rate'), $('.up-rate'), $('.down-total'), $('.up-total')].map((cell) => cell?.textContent)).toEqual([
      '1.2 MiB/s',
      '3.0 KiB/s',
      '35 MiB',
      '1.1 KiB',
    ]);
    expect($('.connection-figures')?.getAttribute('aria-live')).toBe('off');
    expect($('.connection-figures')?.closest('[role="status"]')).toBeNull();
  });

  it('shows no figures before the core serves, and nothing once off', async () => {
    await openHome();
    await news('connection', connection({ connecting: true, mode: 'xray', server: 'de.example.net' }));
    expect($('.connection-figures')).toBeNull();
    await news('connection', { ...servingXray('de.example.net'), reachable: false, since: Date.now() });
    expect($('.connected-to')).toBeNull(); // the warning speaks instead
    expect($('.connection-figures')).not.toBeNull();
    await news('connection', connection());
    expect($('.connection-state')).toBeNull();
  });
});
