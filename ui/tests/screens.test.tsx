// @vitest-environment happy-dom
// The screens in a DOM, driven as a user would, with the shell bridge answered by a fake.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../src/app';
import { NO_ANSWER } from '../src/home/connectionFlow';
import { initialHomeState } from '../src/home/homeState';
import type { Server } from '../src/home/servers';
import { service } from '../src/service';
import { Refusal } from './backEnd';
import { installFakeShell } from './bridge';
import { connection as connectionState, servingXray } from './fixtures';

vi.spyOn(console, 'error').mockImplementation(() => {});
const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const UNREACHABLE = 'Could not reach the service: the connection was refused. Check your connection and try again.';

async function open(path: string) {
  history.replaceState(null, '', path);
  const root = document.createElement('div');
  document.body.replaceChildren(root);
  await act(() => render(<App />, root));
  await settle();
}

async function type(selector: string, text: string) {
  const field = $<HTMLInputElement>(selector);
  field.value = text;
  await act(() => void field.dispatchEvent(new Event('input', { bubbles: true })));
}

async function submit(selector = 'form') {
  await act(() => void $(selector).dispatchEvent(new Event('submit', { bubbles: true, cancelable: true })));
  await settle();
}

afterEach(() => render(null, document.body));

describe('start screen', () => {
  const idle = connectionState();
  const serving = servingXray('de.example.net');
  it.each([
    ['a saved subscription goes on to /home', 'https://vpn.example.com/account/k', idle, '/home'],
    ['blanks are no subscription', '   ', idle, '/'],
    ['no subscription', new Refusal(false), idle, '/'],
    ['without an answer about the connection', '', new Refusal('unknown command'), '/'],
  ])('%s; with no core serving, our leftover proxy is put back', async (_, sub, connection, path) => {
    const shell = installFakeShell({ get_connection: connection, get_sub: sub, get_servers: [], test_servers: [] });
    await open('/');
    expect(shell.calls.slice(0, 3)).toEqual(['get_connection', 'unset_proxy', 'get_sub']);
    expect(location.pathname).toBe(path);
  });

  it.each([
    ['a refused one (none stored)', new Refusal(false)],
    ['blanks', ''],
  ])('with servers added by hand and no subscription, %s, goes on to /home', async (_, sub) => {
    installFakeShell({ get_connection: idle, get_sub: sub, get_manual_servers: ['trojan://pw@h.example.net:443#H'], get_servers: [], test_servers: [] });
    await open('/');
    await vi.waitFor(() => expect(location.pathname).toBe('/home'));
  });

  it.each([
    ['serves', serving],
    ['is being started by the back end', connectionState({ connecting: true, mode: 'xray', server: 'de.example.net' })],
  ])('leaves the proxy alone while a core of ours %s', async (_, connection) => {
    const shell = installFakeShell({ get_connection: connection, get_sub: 'https://vpn.example.com/account/k', get_servers: [], test_servers: [] });
    await open('/');
    expect(shell.calls.slice(0, 2)).toEqual(['get_connection', 'get_sub']);
    expect(shell.calls).not.toContain('unset_proxy');
    expect(location.pathname).toBe('/home');
  });

  it('sends a bare key with the account prefix and goes home', async () => {
    const shell = installFakeShell({ get_sub: new Refusal(false), add_sub: true, get_servers: [], test_servers: [] });
    await open('/');
    await type('#subscription', ' abcd-efgh ');
    await submit();
    expect(shell.log()).toContain(`add_sub {"sub":"${service.accountPrefix}abcd-efgh"}`);
    expect(location.pathname).toBe('/home');
  });

  it.each([
    ['the service could not be reached', { kind: 'unreachable', sentence: UNREACHABLE }, UNREACHABLE],
    ['the service does not know the address', false, 'Invalid Subscription'],
  ])('says why an import failed: %s', async (_, refusal, text) => {
    installFakeShell({ get_sub: new Refusal(false), add_sub: new Refusal(refusal) });
    await open('/');
    await type('#subscription', 'abcd-efgh');
    await submit();
    expect($('[role=alert]').textContent).toBe(text);
    expect(location.pathname).toBe('/');
  });

  it('refuses an address with a query string without sending it, until the text changes', async () => {
    const shell = installFakeShell({ get_sub: new Refusal(false) });
    await open('/');
    await type('#subscription', 'https://vpn.example.com/account/k?ref=1');
    await submit();
    expect($('[role=alert]').textContent).toBe('Invalid Subscription');
    expect(shell.calls).not.toContain('add_sub');
    await type('#subscription', 'https://vpn.example.com/account/k');
    expect(document.querySelector('[role=alert]')).toBeNull();
  });

  it('"MANUAL" opens the text area without a call; submitting it untouched sends the word', async () => {
    const shell = installFakeShell({ get_sub: new Refusal(false), add_sub: new Refusal(false) });
    await open('/');
    await type('#subscription', 'MANUAL');
    await submit();
    expect(shell.calls).toEqual(['get_connection', 'unset_proxy', 'get_sub', 'get_manual_servers']);
    expect($('textarea').getAttribute('placeholder')).toBe('Manual subscription');
    await submit();
    expect(shell.log().at(-1)).toBe('add_sub {"sub":"MANUAL"}');
    expect(location.pathname).toBe('/');
    expect(document.querySelector('[role=alert]')).toBeNull();
    await act(() => $('button[aria-label=Back]').click());
    expect(document.querySelector('#subscription')).not.toBeNull();
  });

  it('servers added by hand without a subscription go on to /home', async () => {
    installFakeShell({ get_sub: '', get_manual_servers: ['trojan://pw@h.example.net:1#H'], get_servers: [], test_servers: [] });
    await open('/');
    expect(location.pathname).toBe('/home');
  });

  const good = (n: number) => `trojan://pw${n}@s${n}.example.net:443?security=tls&type=tcp#S${n}`;

  it('a base64 list needs no keyword: it is sent as the manual subscription', async () => {
    const list = btoa(`${good(1)}\n${good(2)}\n`);
    const shell = installFakeShell({ get_sub: new Refusal(false), add_sub: true, get_servers: [], test_servers: [] });
    await open('/');
    await type('#subscription', list);
    await submit();
    expect(shell.log()).toContain(`add_sub {"sub":"${list}"}`);
    expect(location.pathname).toBe('/home');
  });

  it('lines of links are added one by one; a refused one is named, and Continue goes home', async () => {
    const shell = installFakeShell({ get_sub: new Refusal(false), add_server: true, get_servers: [], test_servers: [] });
    await open('/');
    await act(() => {
      const field = $<HTMLInputElement>('#subscription');
      const clipboardData = new DataTransfer();
      clipboardData.setData('text/plain', `${good(1)}\ntrojan://pw@bad.example.net#Bad\n${good(3)}\n`);
      field.dispatchEvent(new ClipboardEvent('paste', { clipboardData, bubbles: true, cancelable: true }));
    });
    await submit();
    expect(shell.log().filter((line) => line.startsWith('add_server'))).toEqual([1, 3].map((n) => `add_server {"s":"${good(n)}"}`));
    expect($('[role=status]').textContent).toBe(
      '2 servers added.Link 2 (Bad, bad.example.net) was not added: it has no port (a ":" after the server address).',
    );
    expect(location.pathname).toBe('/');
    await act(() => $('.continue').click());
    expect(location.pathname).toBe('/home');
  });

  it('opens settings on every tenth click of the heading', async () => {
    const shell = installFakeShell({ get_sub: new Refusal(false) });
    await open('/');
    for (let i = 0; i < 20; i++) $('h1').click();
    expect(shell.calls.filter((cmd) => cmd === 'open_settings')).toHaveLength(2);
  });
});

describe('home screen server list', () => {
  const servers = [
    { id: 0, name: 'DE Frankfurt', domain: 'de.example.net', port: 443, speed: 80, is_running: false, country_code: 'DE' },
    { id: 1, name: 'NL Amsterdam', domain: 'nl.example.net', port: 443, speed: -1, is_running: false, country_code: 'NL' },
  ];
  const key = (target: Element, name: string) =>
    act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true })));

  it('is a list box worked by the keyboard: arrows, Enter picks, Escape closes', async () => {
    const shell = installFakeShell({ get_servers: servers, test_servers: servers, check_auto_support: true, start: true, is_supported: true });
    await open('/home');
    const face = $('.server-face');
    expect(face.getAttribute('aria-expanded')).toBe('false');
    await key(face, 'ArrowUp');
    const list = $('[role=listbox]');
    expect(document.activeElement).toBe(list);
    const options = [...document.querySelectorAll('[role=option]')].map((option) => option.textContent);
    expect(options).toEqual(['🚀 Auto select', 'DE Frankfurt🇩🇪TCP delay 80 ms', 'NL Amsterdam🇳🇱no answer']);

    await key(list, 'Escape');
    expect(document.querySelector('[role=listbox]')).toBeNull();
    expect(document.activeElement).toBe(face);

    await act(() => face.click());
    await key($('[role=listbox]'), 'ArrowDown');
    await key($('[role=listbox]'), 'Enter');
    await settle();
    expect(face.textContent).toBe('DE Frankfurt');
    expect(shell.log()).toContain('start {"server":"de.example.net"}');
    expect($('.power').getAttribute('aria-label')).toBe('Disconnect');
  });

  it('lists a server added in the settings window once the back end says the list changed', async () => {
    let listed = servers;
    installFakeShell({ get_servers: () => listed, test_servers: () => listed });
    await open('/home');
    listed = [...servers, { ...servers[0]!, id: 99, name: 'Added by hand', domain: 'added.example.net' }];
    await act(() => void window.dispatchEvent(new CustomEvent('kvq:servers', { detail: {} })));
    await settle();
    await act(() => $('.server-face').click());
    expect([...document.querySelectorAll('[role=option] .server-name')].map((row) => row.textContent)).toEqual([...servers.map((server) => server.name), 'Added by hand']);
  });

  it('turns the button off and says so when the back end reports the connection lost', async () => {
    installFakeShell({ get_servers: servers, test_servers: servers, start: true, is_supported: true });
    await open('/home');
    await act(() => $('.server-face').click());
    await act(() => $<HTMLElement>('[role=option]').click());
    await settle();
    expect($('.power').getAttribute('aria-label')).toBe('Disconnect');
    const problem = 'The connection was lost: the proxy core xray stopped. Your previous proxy settings were restored.';
    const lost = connectionState({ problem, lost: true });
    await act(() => void window.dispatchEvent(new CustomEvent('kvq:connection', { detail: lost })));
    expect($('.power').getAttribute('aria-label')).toBe('Connect');
    expect($('[role=dialog] h2').textContent).toBe(problem);
  });

  it('shows connecting, then green, then the warning with its sentence, as the checks report', async () => {
    installFakeShell({ get_servers: servers, test_servers: servers, start: true, is_supported: true });
    await open('/home');
    await act(() => $('.server-face').click());
    await act(() => $<HTMLElement>('[role=option]').click());
    await settle();
    const face = () => $('.power').className;
    expect(face()).toBe('power connected checking');
    const news = (reachable: boolean) => ({ ...servingXray('de.example.net'), reachable });
    await act(() => void window.dispatchEvent(new CustomEvent('kvq:connection', { detail: news(true) })));
    expect(face()).toBe('power connected verified');
    expect(document.querySelector('.reach-warning')).toBeNull();
    await act(() => void window.dispatchEvent(new CustomEvent('kvq:connection', { detail: news(false) })));
    expect(face()).toBe('power connected unreachable');
    expect($('.reach-warning').textContent).toBe(NO_ANSWER);
    expect($('.power').getAttribute('aria-label')).toBe('Disconnect');
  });

  it('a long list is searched and sorted; the connected row and a running test are told in words', async () => {
    const many: Server[] = Array.from({ length: 21 }, (_, id) => ({ ...servers[0]!, id, name: `DE Server ${id}`, domain: `s${id}.example.net`, speed: 100 + id }));
    many[7] = { ...many[7]!, name: 'NL Server 7', country_code: 'NL', real_delay: 50 };
    many[3] = { ...many[3]!, real_delay: null };
    installFakeShell({ get_servers: many, test_servers: many, start: true, is_supported: true });
    await open('/home');
    await act(() => $('.server-face').click());
    await act(() => $<HTMLElement>('[aria-posinset="2"]').click());
    await settle();
    await act(() => $('.server-face').click());
    const rows = () => [...document.querySelectorAll('[role=option]')];
    const connected = rows().filter((row) => row.classList.contains('connected'));
    expect(connected.map((row) => row.textContent)).toEqual(['DE Server 1🇩🇪✓connectedTCP delay 101 ms']);
    expect($('.server-flag').getAttribute('aria-label')).toBe('Germany');

    await type('.server-search', 'netherlands');
    expect(rows().map((row) => row.textContent)).toEqual(['NL Server 7🇳🇱real delay 50 ms']);
    await type('.server-search', '');
    await act(() => $('.server-sort').click());
    expect($('.server-sort').getAttribute('aria-pressed')).toBe('true');
    const names = rows().map((row) => row.querySelector('.server-name')!.textContent);
    expect(names.slice(0, 3)).toEqual(['NL Server 7', 'DE Server 0', 'DE Server 1']);
    expect(rows().length).toBeLessThan(21); // only the rows in view

    await act(() => void window.dispatchEvent(new CustomEvent('kvq:real_delay', { detail: { running: true, done: 5, total: 21 } })));
    expect($('.delay-progress').textContent).toBe('Measuring real delays: 5 of 21');
    await act(() => void window.dispatchEvent(new CustomEvent('kvq:real_delay', { detail: { running: false, done: 21, total: 21 } })));
    expect(document.querySelector('.delay-progress')).toBeNull();
  });

  it('puts only the rows in view into the document, and the keys still reach every row', async () => {
    const many = Array.from({ length: 2000 }, (_, id) => ({ ...servers[0]!, id, name: `Server ${id}`, domain: `s${id}.example.net` }));
    installFakeShell({ get_servers: many, test_servers: many, check_auto_support: true });
    await open('/home');
    await act(() => $('.server-face').click());
    const list = $('[role=listbox]');
    const options = () => [...document.querySelectorAll('[role=option]')];
    expect(options().length).toBeLessThan(30);
    expect(options()[0]!.textContent).toBe('🚀 Auto select');
    expect(options().every((option) => option.getAttribute('aria-setsize') === '2001')).toBe(true);

    const active = () => document.getElementById(list.getAttribute('aria-activedescendant')!)!;
    await key(list, 'End');
    expect(active().getAttribute('aria-posinset')).toBe('2001');
    expect(active().textContent).toBe('Server 1999TCP delay 80 ms');
    expect(options().length).toBeLessThan(30);
    await key(list, 'ArrowUp');
    expect(active().getAttribute('aria-posinset')).toBe('2000');
    await key(list, 'Home');
    expect(active().textContent).toBe('🚀 Auto select');
  });

  it('keeps a name apart from what is around it, whole in its tooltip', async () => {
    const name = '\u202eevil ' + 'x'.repeat(3000);
    const odd = [{ ...servers[0]!, name }];
    installFakeShell({ get_servers: odd, test_servers: odd, start: true });
    await open('/home');
    await act(() => $('.server-face').click());
    const label = $('.server-option .server-name');
    expect([label.getAttribute('title'), label.querySelector('bdi')?.textContent]).toEqual([name, name]);
    await act(() => label.click());
    await settle();
    const face = $('.server-face-label');
    expect([face.getAttribute('title'), face.querySelector('bdi')?.textContent]).toEqual([name, name]);
  });

  it('asks before logging out with the focus on "No"; Enter and Escape keep the user logged in', async () => {
    const shell = installFakeShell({ get_servers: servers, test_servers: servers });
    await open('/home');
    const logOut = $('button[aria-label="Log out"]');
    const dialog = async () => {
      logOut.focus();
      await act(() => logOut.click());
      return $('[role=alertdialog]');
    };

    let box = await dialog();
    expect(box.getAttribute('aria-modal')).toBe('true');
    expect(box.getAttribute('aria-labelledby')).toBe($('[role=alertdialog] h2').id);
    expect(document.activeElement?.textContent).toBe('No');
    (document.activeElement as HTMLElement).click(); // what Enter on the focused button does
    await settle();
    expect(document.querySelector('[role=alertdialog]')).toBeNull();
    expect(document.activeElement).toBe(logOut);

    box = await dialog();
    await key(box, 'Tab');
    expect(document.activeElement?.textContent).toBe('Yes'); // Tab from the last wraps round
    await key(box, 'Escape');
    expect(document.querySelector('[role=alertdialog]')).toBeNull();
    expect(shell.calls).not.toContain('clear');
  });
});

describe('home screen update notice', () => {
  const updateTitle = () => document.querySelector('[role=dialog] .update-title')?.textContent ?? null;
  const found = { type: 'kvq:update', detail: { version: '9.9.9' } };
  const answers = { check_update_required: false, get_servers: [], test_servers: [] };

  it('shows when the back end finds a newer version by itself while the page is open', async () => {
    installFakeShell(answers);
    await open('/home');
    expect(updateTitle()).toBeNull();
    await act(() => void window.dispatchEvent(new CustomEvent(found.type, { detail: found.detail })));
    expect(updateTitle()).toBe('A new version is available!');
  });

  it('shows on a page made again when the version was found while no page was there', async () => {
    const kept = { ...initialHomeState, updateAvailable: false };
    const shell = installFakeShell({ ...answers, restored_page: { state: kept, events: [found] } });
    await open('/home');
    expect(shell.log()).not.toContain('check_update_required');
    expect(updateTitle()).toBe('A new version is available!');
  });
});

describe('settings screen', () => {
  it('asks for the log, the subscription, the data folder and the manual servers at once, in that order, then the routines', async () => {
    const tail = { lines: ['line one', 'line two'], start: 0, end: 18, size: 18, first_line_number: 1 };
    const shell = installFakeShell({ get_log_lines: tail, get_sub: '', get_manual_servers: [] });
    await open('/settings');
    expect(shell.postMessage.mock.calls.map(([message]) => message.cmd ?? message.shell)).toEqual([
      'get_log_lines', 'get_sub', 'app_data_dir', 'get_manual_servers', 'get_autorun', 'restored_page', 'get_system_wide',
    ]);
    expect(shell.log()[0]).toBe('get_log_lines {"before":-1,"max_lines":150}');
    expect($('.settings b').textContent).toBe('/home/u/.local/share/com.kvq.dev');
    expect(document.body.textContent).toContain('Manual Subscription');
    expect(document.body.textContent).toContain('No servers added');
    await act(() => $('#tab-Logs').click());
    expect([...document.querySelectorAll('.log-lines li')].map((line) => line.textContent)).toEqual(['1line one', '2line two']);
  });

  it('adds a pasted link without its white space; the field starts and ends empty; the row hides the password until Show', async () => {
    const stored: string[] = [];
    const link = 'trojan://s3cret@h1.example.net:443?security=tls#\u202eenilno%20one';
    const shell = installFakeShell({
      get_sub: '',
      get_manual_servers: () => [...stored],
      add_server: ({ s }: Record<string, unknown>) => stored.push(s as string) > 0,
    });
    vi.stubGlobal('alert', vi.fn());
    await open('/settings');
    const field = () => $<HTMLInputElement>('input[aria-label="Share link"]');
    expect(field().value).toBe('');
    expect(field().placeholder).toBe('trojan://XXXX@server.example.com:567?security=tls&type=tcp#Example');
    await type('input[aria-label="Share link"]', ` ${link}\n`);
    await submit('form');
    expect(shell.log()).toContain(`add_server ${JSON.stringify({ s: link })}`);
    expect(window.alert).toHaveBeenCalledWith('Server added successfully');
    expect(field().value).toBe('');

    const name = $('.manual-name');
    expect([name.tagName, name.textContent, name.title]).toEqual(['BDI', 'enilno one', 'enilno one']);
    expect($('.manual-address').textContent).toBe('h1.example.net:443');
    expect(document.body.innerHTML).not.toContain('s3cret');
    const show = $<HTMLButtonElement>('button[aria-label="Show the link of server 1"]');
    expect([show.textContent, show.getAttribute('aria-expanded')]).toEqual(['Show', 'false']);
    await act(() => show.click());
    expect($('.manual-link').textContent).toBe('trojan://s3cret@h1.example.net:443?security=tls#enilno%20one');
    const hide = $<HTMLButtonElement>('button[aria-label="Hide the link of server 1"]');
    expect([hide.textContent, hide.getAttribute('aria-expanded')]).toEqual(['Hide', 'true']);
    await act(() => hide.click());
    expect(document.body.innerHTML).not.toContain('s3cret');
    vi.unstubAllGlobals();
  });

  it('deletes a manual server by its position and shows the renumbered list', async () => {
    const stored = ['trojan://a@h1.example.net:443#one', 'trojan://b@h2.example.net:443#two'];
    installFakeShell({
      get_sub: 'https://vpn.example.com/account/k',
      delete_manual_server: ({ server }: Record<string, unknown>) => void stored.splice(server as number, 1),
      get_manual_servers: () => [...stored],
    });
    vi.stubGlobal('alert', vi.fn());
    await open('/settings');
    expect($('.saved-subscription').textContent).toBe('https://vpn.example.com/account/k');
    await act(() => $('button[aria-label="Delete server 1"]').click());
    await settle();
    expect(window.alert).toHaveBeenCalledWith('Server deleted successfully');
    expect([...document.querySelectorAll('.manual-name')].map((row) => row.textContent)).toEqual(['two']);
    vi.unstubAllGlobals();
  });

  it('shows when the subscription was refreshed and how often it is', async () => {
    const at = new Date(2026, 2, 5, 14, 7).getTime() / 1000;
    const cases = [
      [{ sub_updated_at: at, sub_update_hours: 24 }, 'Subscription updated: 05.03.2026 14:07', 'once a day'],
      [{ sub_updated_at: null, sub_update_hours: 6 }, 'Subscription updated: not yet', 'every 6 hours'],
    ] as const;
    for (const [autorun, updated, interval] of cases) {
      installFakeShell({ get_sub: '', get_manual_servers: [], get_autorun: autorun });
      await open('/settings');
      expect($('.sub-updated').textContent).toBe(updated);
      expect($('.sub-interval').textContent).toContain(interval);
    }
  });

  it("the Info tab names each core's file and version, or where it was looked for, and any core passed over", async () => {
    const shell = installFakeShell({
      get_sub: '',
      get_manual_servers: [],
      get_cores: [
        { name: 'xray', path: '/usr/local/bin/xray', version: 'Xray 1.8.24 (Xray)', looked_in: [], skipped: [] },
        {
          name: 'mihomo',
          path: null,
          version: null,
          looked_in: ['/usr/lib/kvq-vpn', '/home/u/.local/share/com.kvq.dev/cores', '/usr/bin'],
          skipped: [{ path: '/home/u/.local/share/com.kvq.dev/cores/mihomo', reason: 'it belongs to another user (uid 1001)' }],
        },
      ],
    });
    await open('/settings');
    expect(shell.calls).not.toContain('get_cores'); // asked only when the tab is opened
    await act(() => $('#tab-Info').click());
    await settle();
    expect($('[data-core=xray]').textContent).toBe('xray: /usr/local/bin/xrayXray 1.8.24 (Xray)');
    expect($('[data-core=mihomo] .core-missing').textContent).toBe('not found');
    expect($('[data-core=mihomo] .core-places').textContent).toBe(
      'Looked in: /usr/lib/kvq-vpn, /home/u/.local/share/com.kvq.dev/cores, /usr/bin',
    );
    expect($('[data-core=mihomo] .core-skipped').textContent).toBe(
      'Skipped /home/u/.local/share/com.kvq.dev/cores/mihomo: it belongs to another user (uid 1001)',
    );
  });

  it("the two switches show the back end's real state after each flip", async () => {
    let entry = false;
    const autorun = () => ({ start_at_login: entry, connect_at_start: false, sub_updated_at: null, sub_update_hours: 24 });
    const shell = installFakeShell({
      get_sub: '',
      get_manual_servers: [],
      get_autorun: autorun,
      enable_start_at_login: () => (entry = true),
      enable_connect_at_start: null,
    });
    await open('/settings');
    const [login, connect] = [...document.querySelectorAll<HTMLInputElement>('input[role=switch]')];
    expect(login!.parentElement!.textContent).toBe('Start KVQ VPN when I log in');
    expect(connect!.parentElement!.textContent).toBe('Connect when KVQ VPN starts');
    expect([login!.checked, connect!.checked]).toEqual([false, false]);
    shell.reset();
    login!.checked = true;
    await act(() => void login!.dispatchEvent(new Event('change', { bubbles: true })));
    await settle();
    expect(shell.calls).toEqual(['enable_start_at_login', 'get_autorun']);
    expect(login!.checked).toBe(true);
    entry = false; // the entry removed by hand: the next look shows it off
    shell.reset();
    connect!.checked = true;
    await act(() => void connect!.dispatchEvent(new Event('change', { bubbles: true })));
    await settle();
    expect(shell.calls).toEqual(['enable_connect_at_start', 'get_autorun']);
    expect(login!.checked).toBe(false);
  });

  it('the notifications switch is on as the back end says, and shows its state after a flip', async () => {
    let on = true;
    const shell = installFakeShell({
      get_sub: '',
      get_manual_servers: [],
      get_autorun: { start_at_login: false, connect_at_start: false, sub_updated_at: null, sub_update_hours: 24 },
      get_notifications: () => on,
      disable_notifications: () => void (on = false),
    });
    await open('/settings');
    await settle(); // asked once the routines have answered
    const notify = $<HTMLInputElement>('.notifications input[role=switch]');
    expect(notify.parentElement!.textContent).toBe('Tell me when the connection changes while the window is closed');
    expect(notify.checked).toBe(true);
    shell.reset();
    notify.checked = false;
    await act(() => void notify.dispatchEvent(new Event('change', { bubbles: true })));
    await settle();
    expect(shell.calls).toEqual(['disable_notifications', 'get_notifications']);
    expect(notify.checked).toBe(false);
  });
});
