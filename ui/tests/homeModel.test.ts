import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHOOSE_A_SERVER, FIRST_RUN_WARNING, REFRESH_FAILED, REFRESHED, SERVER_GONE, SERVERS_KEPT } from '../src/home/homeTexts';
import type { HomeModel } from '../src/home/homeModel';
import { NOTICE_SECONDS } from '../src/home/notices';
import { MANUAL_PROXY_NOTICE } from '../src/home/connectionFlow';
import { AUTO_SELECT_LABEL, type Server } from '../src/home/servers';
import { Refusal } from './backEnd';
import { connection, heldBack, server, servingClash, servingXray } from './fixtures';
import { autobahn, autoRow, connectedTo, de, listed, nl, pickOf, setUp, shown, tested } from './homeSetup';

const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
beforeEach(() => errors.mockClear());
afterEach(() => vi.useRealTimers());

describe('a freshly shown home screen', () => {
  it('starts its four tasks in order, then stops any leftover core, loads, tests and restores the saved server', async () => {
    const { model, log } = setUp();
    const showing = model.show();
    expect(log()).toEqual(['get_new', 'check_auto_support', 'get_connection', 'check_update_required']);
    await showing;
    expect(log().slice(4)).toEqual(['is_clash', 'stop', 'get_servers', 'test_servers {"timeout":1}', 'get_selected_server']);
    expect(model.state).toMatchObject({ servers: tested, faceLabel: 'NL Amsterdam', chosen: null, ready: true, testing: false });
  });

  it.each([
    ['in Xray mode', servingXray('nl.example.net'), { clashMode: false, faceLabel: 'NL Amsterdam', chosen: { domain: 'nl.example.net', name: 'NL Amsterdam' } }],
    ['in Clash mode', servingClash, { clashMode: true, faceLabel: AUTO_SELECT_LABEL, chosen: null }],
  ])('shows a serving connection %s as it is, without stopping it; the power button disconnects', async (_, serving, shownState) => {
    const { model, log, reset } = setUp({ get_connection: serving, is_clash: false });
    await model.show();
    expect(log().slice(4)).toEqual(['is_supported', 'get_servers', 'test_servers {"timeout":1}']);
    expect(model.state).toMatchObject({ connected: true, ready: true, ...shownState });
    reset();
    await model.pressPower();
    expect(log()).toEqual(['stop', 'unset_proxy']);
    expect(model.state.connected).toBe(false);
  });

  it('without an answer from get_connection, loads as a screen with no connection', async () => {
    const { model, calls } = setUp({ get_connection: new Refusal('unknown command') });
    await model.show();
    expect(calls).toContain('stop');
    expect(model.state).toMatchObject({ connected: false, ready: true });
  });

  it('warns on the first run with both paragraphs, and shows the update and the automatic offer', async () => {
    const { model, page } = setUp({ get_new: true, check_update_required: true, check_auto_support: true });
    await model.show();
    expect(page.alert).toHaveBeenCalledWith(FIRST_RUN_WARNING);
    expect(FIRST_RUN_WARNING.split('\n\n')).toHaveLength(2);
    expect(model.state).toMatchObject({ updateAvailable: true, automaticOffered: true });
  });

  it('asks for no saved server when the list is empty', async () => {
    const { model, calls } = setUp({ get_servers: [], test_servers: [] });
    await model.show();
    expect(calls).not.toContain('get_selected_server');
    expect(model.state.faceLabel).toBeNull();
  });

  it('keeps the old list when loading fails, and becomes ready again', async () => {
    const { model } = setUp({ get_servers: new Refusal('broken'), test_servers: new Refusal('broken') });
    await model.show();
    expect(model.state).toMatchObject({ servers: [], ready: true, testing: false });
    expect(errors).toHaveBeenCalledWith('Error fetching servers:', 'broken');
  });
});

describe('speed test', () => {
  it('marks the screen as testing only while test_servers is in flight', async () => {
    const test = heldBack<Server[]>();
    let answer: Promise<Server[]> | Server[] = tested;
    const { model } = await shown({ test_servers: () => answer });
    answer = test.promise;
    const testing = model.testSpeed();
    expect(model.state.testing).toBe(true);
    test.answer(tested.map((entry) => ({ ...entry, speed: -1 })));
    await testing;
    expect(model.state.testing).toBe(false);
  });
});

describe('real delays', () => {
  const measured = tested.map((entry, index) => ({ ...entry, real_delay: index === 0 ? null : 120 }));

  it('the speed button runs the TCP test, then the real delays, and shows what they found', async () => {
    const { model, log } = await shown({ test_real_delays: measured });
    await model.testSpeed();
    expect(log()).toEqual(['test_servers {"timeout":5}', 'test_real_delays']);
    expect(model.state.servers).toEqual(measured);
  });

  it('run once after each refresh, never again by themselves: not on a later load, nor after a failed refresh', async () => {
    let imported: unknown = true;
    const { model, log, reset } = await shown({ test_real_delays: measured, update_sub: () => imported });
    await model.refresh();
    await model.serversChanged();
    expect(log().filter((call) => call === 'test_real_delays')).toHaveLength(2);
    reset();
    imported = false;
    await model.refresh();
    await model.show();
    expect(log()).not.toContain('test_real_delays');
  });

  it('run once for a refresh told twice (by the screen and by the back end\'s news) while its test runs', async () => {
    const running = heldBack<Server[]>();
    const { model, log } = await shown({ test_real_delays: () => running.promise });
    const refreshing = model.refresh();
    await vi.waitFor(() => expect(log()).toContain('test_real_delays'));
    const told = model.serversChanged(); // its own reload and TCP test, then the owed test
    await vi.waitFor(() => expect(log().filter((call) => call === 'get_servers')).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 10));
    running.answer(measured);
    await Promise.all([refreshing, told]);
    expect(log().filter((call) => call === 'test_real_delays')).toHaveLength(1);
  });

  it('keep the list when the test is refused (one runs already), and the screen stays usable meanwhile', async () => {
    const running = heldBack<Server[]>();
    const { model } = await shown({ test_real_delays: () => running.promise });
    const testing = model.testSpeed();
    await vi.waitFor(() => expect(model.state.testing).toBe(false));
    expect(model.state.ready).toBe(true);
    running.answer(new Refusal('A real-delay test is running already') as never);
    await testing;
    expect(model.state.servers).toEqual(tested);
  });

  it('show their progress from the news until the test ends', () => {
    const { model } = setUp();
    model.realDelayChanged({ running: true, done: 0, total: 3 });
    model.realDelayChanged({ running: true, done: 1, total: 3, server: 'nl.example.net', delay_ms: null });
    expect(model.state.realDelayProgress).toEqual({ done: 1, total: 3 });
    model.realDelayChanged({ running: false, done: 3, total: 3 });
    expect(model.state.realDelayProgress).toBeNull();
  });
});

describe('power button', () => {
  it('opens the list while only the restored server is on the face', async () => {
    const { model, calls } = await shown();
    await model.pressPower();
    expect(model.state.listOpen).toBe(true);
    expect(calls).toEqual([]);
  });

  it('disconnects the picked server and connects it again', async () => {
    const { model, log } = await connectedTo(nl);
    await model.pressPower();
    expect(model.state.connected).toBe(false);
    await model.pressPower();
    expect(model.state.connected).toBe(true);
    expect(log()).toEqual(['stop', 'unset_proxy', 'start {"server":"nl.example.net"}', 'is_supported', 'set_proxy']);
  });

  it('after a speed test replaced the list while connected, still disconnects', async () => {
    const { model, log } = await connectedTo(nl);
    await model.testSpeed();
    await model.pressPower();
    expect(model.state.connected).toBe(false);
    expect(log().slice(-2)).toEqual(['stop', 'unset_proxy']);
  });

  it('in Clash mode starts and stops the load balancer', async () => {
    const { model, log } = await shown({ is_clash: true });
    await model.pressPower();
    expect(model.state.connected).toBe(true);
    await model.pressPower();
    expect(log()).toEqual(['start {"server":"LoadBalance"}', 'is_supported', 'set_proxy', 'stop', 'unset_proxy']);
  });

  it('does nothing while a load runs', async () => {
    const { model, calls } = setUp({ get_servers: new Promise(() => {}) });
    void model.show();
    await vi.waitFor(() => expect(calls).toContain('get_servers'));
    await model.pressPower();
    await model.pick(pickOf(de));
    expect(calls.slice(4)).toEqual(['is_clash', 'stop', 'get_servers']);
    expect(model.state.faceLabel).toBe('DE Frankfurt');
  });
});

describe('picking', () => {
  it.each([
    ['the automatic row', autoRow, ['stop', 'unset_proxy', 'enable_clash', 'start {"server":"LoadBalance"}'], true],
    // A name is only a name: "Auto" in it does not make the automatic choice.
    ['a server named "Autobahn DE"', pickOf(autobahn), ['set_selected_server {"server":"autobahn.example.net"}', 'stop', 'unset_proxy', 'start {"server":"autobahn.example.net"}'], false],
  ])('%s', async (_, pick, calls, clashMode) => {
    const { model, log } = await shown();
    await model.pick(pick);
    expect(log()).toEqual([...calls, 'is_supported', 'set_proxy']);
    expect(model.state).toMatchObject({ clashMode, connected: true, listOpen: false, faceLabel: pick.label });
  });

  it('a server picked in Clash mode leaves Clash mode first', async () => {
    const { model, log } = await shown();
    await model.pick(autoRow);
    await model.pick(pickOf(de));
    expect(log().slice(6)).toEqual([
      'stop',
      'unset_proxy',
      'disable_clash',
      'set_selected_server {"server":"de.example.net"}',
      'stop',
      'unset_proxy',
      'start {"server":"de.example.net"}',
      'is_supported',
      'set_proxy',
    ]);
    expect(model.state).toMatchObject({ clashMode: false, connected: true, chosen: { domain: 'de.example.net' } });
  });

  it('a server that left the list asks for another one and stays off', async () => {
    const { model, calls } = await shown();
    await model.pick(pickOf(server(42, 'Gone')));
    expect(calls).toEqual(['set_selected_server', 'stop', 'unset_proxy']);
    expect(model.state).toMatchObject({ connected: false, notice: { text: CHOOSE_A_SERVER, shown: true } });
  });
});

describe('refresh', () => {
  it('when not connected: updates, reloads without stopping, tests, and shows a notice that goes after 5 seconds', async () => {
    vi.useFakeTimers();
    const { model, log } = await shown();
    await model.refresh();
    expect(log()).toEqual(['update_sub', 'get_servers', 'test_servers {"timeout":1}', 'test_real_delays']);
    expect(model.state.notice).toEqual({ text: REFRESHED, shown: true });
    vi.advanceTimersByTime(NOTICE_SECONDS * 1000);
    expect(model.state.notice).toEqual({ text: '', shown: false });
  });

  it('the 5 seconds hide only its own notice', async () => {
    vi.useFakeTimers();
    const { model } = await shown();
    await model.refresh();
    vi.advanceTimersByTime(4000);
    await model.pick(pickOf(server(42, 'Gone'))); // another notice in those 5 s
    vi.advanceTimersByTime(1000);
    expect(model.state.notice).toEqual({ text: CHOOSE_A_SERVER, shown: true });
  });

  const unreachable = 'Could not reach the service: its name was not found. Check your connection and try again.';
  it.each([
    ['fails', new Refusal(false), REFRESH_FAILED],
    ['answers false', false, REFRESH_FAILED],
    ['cannot reach the service', new Refusal({ kind: 'unreachable', sentence: unreachable }), `${unreachable} ${SERVERS_KEPT}`],
    ['fails in an unknown way', new Refusal({ kind: 'unreachable' }), REFRESH_FAILED],
  ])('when the update %s, keeps connection and list and says why', async (_, answer, text) => {
    const { model, calls } = await connectedTo(nl, { update_sub: answer });
    const before = model.state.servers;
    await model.refresh();
    expect(calls).toEqual(['update_sub']);
    expect(model.state).toMatchObject({ connected: true, servers: before, notice: { text, shown: true } });
  });

  it.each([
    ['Xray mode', pickOf(nl), 'nl.example.net'],
    ['Clash mode', autoRow, 'LoadBalance'],
  ])('while connected in %s, restarts the connection on the fresh import', async (_, pick, restarted) => {
    const { model, log } = await shown();
    await model.pick(pick);
    const calls = log().length;
    await model.refresh();
    expect(log().slice(calls)).toEqual([
      'update_sub',
      'get_servers',
      'stop',
      `start {"server":"${restarted}"}`,
      'is_supported',
      'set_proxy',
      'test_servers {"timeout":1}',
      'test_real_delays',
    ]);
    expect(model.state).toMatchObject({ connected: true, notice: { text: REFRESHED } });
  });

  it('finds the connected server by its domain after the import moved it', async () => {
    const one = server(0, 'Local One', 0, 'one.example.net');
    const two = server(1, 'Local Two', 0, 'two.example.net');
    let servers = [one, two];
    const { model, log, reset } = await shown({ get_servers: () => servers, test_servers: () => servers });
    await model.pick(pickOf(one));
    servers = [{ ...two, id: 0 }, { ...one, id: 1 }];
    reset();
    await model.refresh();
    expect(log()).toContain('start {"server":"one.example.net"}');
    await model.pressPower();
    await model.pressPower();
    expect(log().filter((call) => call.startsWith('start'))).toEqual(Array(2).fill('start {"server":"one.example.net"}'));
    expect(model.state).toMatchObject({ connected: true, faceLabel: 'Local One' });
  });

  it('disconnects cleanly when the connected server left the subscription', async () => {
    let servers = listed;
    const { model, log, reset } = await shown({ get_servers: () => servers, test_servers: () => servers });
    await model.pick(pickOf(nl));
    servers = [de];
    reset();
    await model.refresh();
    expect(log()).toEqual(['update_sub', 'get_servers', 'stop', 'unset_proxy', 'test_servers {"timeout":1}', 'test_real_delays']);
    expect(model.state).toMatchObject({ connected: false, chosen: null, faceLabel: null, notice: { text: SERVER_GONE, shown: true } });
  });

  it('a pick made while the update runs waits for the refresh to end', async () => {
    const update = heldBack<boolean>();
    const { model, log } = await shown({ update_sub: () => update.promise });
    const refreshing = model.refresh();
    const picking = model.pick(pickOf(de));
    expect(model.state.faceLabel).toBe('DE Frankfurt');
    expect(log()).toEqual(['update_sub']);
    update.answer(true);
    await Promise.all([refreshing, picking]);
    expect(log().slice(0, 5)).toEqual(['update_sub', 'get_servers', 'test_servers {"timeout":1}', 'test_real_delays', 'set_selected_server {"server":"de.example.net"}']);
    expect(model.state).toMatchObject({ connected: true, chosen: { domain: 'de.example.net' } });
  });
});

describe('a connection the back end makes by itself (connect at start)', () => {
  const connecting = connection({ connecting: true, mode: 'xray', server: 'nl.example.net' });

  it('is shown being made and never stopped by the load; the news of it serving keeps it on', async () => {
    const { model, log } = setUp({ get_connection: connecting });
    await model.show();
    expect(log()).not.toContain('stop');
    expect(model.state).toMatchObject({ connected: true, faceLabel: 'NL Amsterdam' });
    model.connectionChanged(servingXray('nl.example.net'));
    expect(model.state).toMatchObject({ connected: true, chosen: { domain: 'nl.example.net' } });
  });

  it('on a desktop whose proxy is set by hand, says so as a connect from the window would', async () => {
    const { model } = setUp({ get_connection: connecting, is_supported: false });
    await model.show();
    expect(model.state).toMatchObject({ connected: true, notice: { text: MANUAL_PROXY_NOTICE, shown: true } });
  });

  it('turns off and says why when the start fails', async () => {
    const { model } = setUp({ get_connection: connecting });
    await model.show();
    model.connectionChanged(connection({ problem: 'The proxy core xray is missing.' }));
    expect(model.state).toMatchObject({ connected: false, error: { text: 'The proxy core xray is missing.', shown: true } });
  });
});

describe('a connect whose proxy core was missing', () => {
  const missing = 'The proxy core xray is missing. Put the xray program in /opt/kvq and try again.';
  const missingNews = { name: 'xray' as const, advice: 'Put the xray program in /opt/kvq and try again.', looked_in: ['/opt/kvq'], passed_over: [] };

  /** A shown screen whose connect `press` failed for a missing core; the calls are forgotten. */
  async function failedFor(press: (model: HomeModel) => Promise<void>, answers: Record<string, unknown> = {}) {
    let installed = false;
    const setup = await shown({
      start: () => installed,
      get_connection: () => connection(installed ? {} : { problem: missing, missing_core: missingNews }),
      ...answers,
    });
    await press(setup.model);
    expect(setup.model.state).toMatchObject({ connected: false, error: { text: missing, shown: true, missingCore: { name: 'xray' } } });
    setup.reset();
    return { ...setup, install: () => (installed = true) };
  }

  it.each([
    ['a picked server', (model: HomeModel) => model.pick(pickOf(de)), {}, 'de.example.net'],
    ['the power button on the saved choice', (model: HomeModel) => model.pressPower(), { is_clash: true }, 'LoadBalance'],
    ['the automatic row', (model: HomeModel) => model.pick(autoRow), {}, 'LoadBalance'],
  ])('once the core is in place, goes on with the connect of %s by itself', async (_, press, answers, target) => {
    const { model, log, install } = await failedFor(press, answers);
    install();
    await model.coreInstalled();
    expect(log()).toEqual([`start {"server":"${target}"}`, 'is_supported', 'set_proxy']);
    expect(model.state).toMatchObject({ connected: true, error: { shown: false } });
  });

  it('closed without the core (a cancelled or failed fetch), stays off and connects nothing later', async () => {
    const { model, calls } = await failedFor((model) => model.pick(pickOf(de)));
    model.closeError();
    expect(model.state).toMatchObject({ connected: false, error: { shown: false } });
    expect(calls).toEqual([]);
  });

  it('after a start the tray asked for, goes on as the power button would', async () => {
    const { model, log } = await shown({ is_clash: true });
    await model.trayActed({ outcome: 'start-failed', problem: missing, missing_core: missingNews });
    await model.coreInstalled();
    expect(log()).toEqual(['start {"server":"LoadBalance"}', 'is_supported', 'set_proxy']);
  });
});

describe('a refresh without a subscription', () => {
  const none = 'There is no subscription to refresh: your servers were added by hand and stay as they are.';
  it('says so plainly for a few seconds, no failure, and keeps the list and the connection', async () => {
    vi.useFakeTimers();
    const { model, calls } = await connectedTo(nl, { update_sub: new Refusal({ kind: 'no_subscription', sentence: none }) });
    const before = model.state.servers;
    await model.refresh();
    expect(calls).toEqual(['update_sub']);
    expect(model.state).toMatchObject({ connected: true, servers: before, notice: { text: none, shown: true }, error: { shown: false } });
    expect(errors).not.toHaveBeenCalled();
    vi.advanceTimersByTime(NOTICE_SECONDS * 1000);
    expect(model.state.notice.shown).toBe(false);
  });
});

describe('a refresh the back end made by itself', () => {
  const unreachable = 'Could not reach the service: the connection was refused. Check your connection and try again.';
  it.each([
    ['could not reach the service', { kind: 'unreachable', sentence: unreachable }, `${unreachable} ${SERVERS_KEPT}`],
    ['got no list', false, REFRESH_FAILED],
  ])('that %s says why on the screen, without a dialog, until a refresh succeeds', async (_, error, text) => {
    const { model } = await shown();
    model.subscriptionRefreshed({ ok: false, error });
    expect(model.state).toMatchObject({ refreshProblem: text, notice: { shown: false }, error: { shown: false } });
    const kept = setUp();
    kept.model.restore(model.keep());
    expect(kept.model.state.refreshProblem).toBe(text);
    await model.refresh(); // the user's own, which succeeds
    expect(model.state.refreshProblem).toBeNull();
    model.subscriptionRefreshed({ ok: false, error });
    model.subscriptionRefreshed({ ok: true });
    expect(model.state.refreshProblem).toBeNull();
  });

  it("names a connection that was told before the list had its server", async () => {
    let servers: Server[] = [];
    const { model } = await shown({ get_servers: () => servers, test_servers: () => servers });
    model.connectionChanged(servingXray('de.example.net'));
    expect(model.state.faceLabel).toBe('de.example.net');
    servers = [de];
    await model.serversChanged();
    expect(model.state).toMatchObject({ faceLabel: 'DE Frankfurt', chosen: { domain: 'de.example.net', name: 'DE Frankfurt' } });
  });

  it('reloads and measures the list without touching the connection', async () => {
    let servers = listed;
    const { model, log, reset } = await shown({ get_servers: () => servers, test_servers: () => servers });
    await model.pick(pickOf(nl));
    servers = [de, nl];
    reset();
    await model.serversChanged();
    expect(log()).toEqual(['get_servers', 'test_servers {"timeout":1}', 'test_real_delays']);
    expect(model.state).toMatchObject({ connected: true, servers: [de, nl], chosen: { domain: 'nl.example.net' } });
  });
});

describe('log-out and the key gesture', () => {
  it('log-out ends the connection, and restarts the page only after clear has answered', async () => {
    const clear = heldBack<void>();
    const { model, page, calls } = await connectedTo(nl, { clear: () => clear.promise });
    const loggingOut = model.logOut();
    await vi.waitFor(() => expect(calls).toEqual(['stop', 'unset_proxy', 'clear']));
    expect(page.restart).not.toHaveBeenCalled();
    clear.answer();
    await loggingOut;
    expect(page.restart).toHaveBeenCalledOnce();
  });

  it.each([
    ['five Enters then 1', ['Enter', 'Enter', 'Enter', 'Enter', 'Enter', '1'], true, ['enable_tun']],
    ['four Enters then 1', ['Enter', 'Enter', 'Enter', 'Enter', '1'], false, []],
    ['six Enters, a letter, then 1', ['Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'x', '1'], true, ['enable_tun']],
    ['1 then 0 needs five Enters again', ['Enter', 'Enter', 'Enter', 'Enter', 'Enter', '1', '0'], true, ['enable_tun']],
    ['five Enters, 1, five Enters, 0', [...'EEEEE1EEEEE0'].map((k) => (k === 'E' ? 'Enter' : k)), false, ['enable_tun', 'disable_tun']],
  ])('%s', async (_, keys, advanced, sent) => {
    const { model, calls } = await shown();
    keys.forEach((key) => model.pressKey(key));
    expect(model.state.advanced).toBe(advanced);
    expect(calls).toEqual(sent);
  });
});

describe('a home screen made again after its page was let go', () => {
  it('comes back as it was kept: the pick, the notice and the dismissed update; neither the first-run warning nor the update is asked again', async () => {
    const before = await connectedTo(de);
    await before.model.pressPower(); // disconnected, de still picked
    before.model.dismissUpdate();
    const kept = { ...before.model.keep(), notice: { text: MANUAL_PROXY_NOTICE, shown: true } };
    const { model, log, reset } = setUp({ check_update_required: true });
    model.restore(kept);
    await model.show();
    expect(log()).not.toContain('get_new');
    expect(log()).not.toContain('check_update_required');
    expect(log()).not.toContain('get_selected_server');
    expect(model.state).toMatchObject({ chosen: { domain: 'de.example.net' }, faceLabel: 'DE Frankfurt', notice: kept.notice, updateAvailable: false });
    reset();
    await model.pressPower(); // connects at once: the pick came back
    expect(log()).toContain('start {"server":"de.example.net"}');
  });

  it('forgets a kept pick that left the list and shows the saved server instead', async () => {
    const kept = { ...setUp().model.keep(), chosen: { domain: 'gone.example.net', name: 'Gone' }, faceLabel: 'Gone' };
    const { model } = setUp();
    model.restore(kept);
    await model.show();
    expect(model.state).toMatchObject({ chosen: null, faceLabel: 'NL Amsterdam' });
  });

  it("opens the list once it is loaded when the tray's Connect found no server before it was", async () => {
    const { model } = setUp();
    model.trayActed({ outcome: 'pick-server', problem: null });
    expect(model.state.listOpen).toBe(false);
    model.restore(setUp().model.keep());
    await model.show();
    expect(model.state.listOpen).toBe(true);
  });
});

describe('servers on one host', () => {
  // The back end names a further server on a host HOST:PORT; the first keeps the host.
  const onHost = (id: number, name: string, port: number, own?: string): Server => ({
    ...server(id, name, 0, 'one.example.net'),
    port,
    ...(own ? { server: own } : {}),
  });
  const vless = onHost(0, 'One VLESS', 443);
  const first = onHost(1, 'One trojan', 8443, 'one.example.net:8443');
  const second = onHost(2, 'One trojan 2', 9443, 'one.example.net:9443');
  const list = [vless, first, second];
  const answers = { get_servers: list, test_servers: list, get_selected_server: 'one.example.net:9443' };

  it('are restored, picked, connected and pressed for by their own names', async () => {
    const { model, log, reset } = await shown(answers);
    expect(model.state.faceLabel).toBe('One trojan 2');
    await model.pick(pickOf(first));
    expect(log()).toEqual([
      'set_selected_server {"server":"one.example.net:8443"}',
      'stop',
      'unset_proxy',
      'start {"server":"one.example.net:8443"}',
      'is_supported',
      'set_proxy',
    ]);
    expect(model.state.chosen).toEqual({ domain: 'one.example.net:8443', name: 'One trojan' });
    await model.pressPower();
    reset();
    await model.pressPower();
    expect(log()).toContain('start {"server":"one.example.net:8443"}');
  });

  it('a connection serving one of them is shown with its own name', async () => {
    const { model } = await shown({ ...answers, get_connection: servingXray('one.example.net:8443') });
    expect(model.state).toMatchObject({ connected: true, faceLabel: 'One trojan', chosen: { domain: 'one.example.net:8443' } });
  });
});
