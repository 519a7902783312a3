// The connection's calls and news, seen through the home screen that uses them.
import { describe, expect, it, vi } from 'vitest';
import {
  CONNECTION_LOST,
  MANUAL_PROXY_NOTICE,
  PLASMA_MANUAL_PROXY_NOTICE,
  START_FAILED,
  SYSTEM_WIDE_OFFER,
} from '../src/home/connectionFlow';
import type { HomeModel } from '../src/home/homeModel';
import { Refusal } from './backEnd';
import { connection, heldBack, servingXray } from './fixtures';
import { autoRow, connectedTo, nl, pickOf, setUp, shown } from './homeSetup';
import { AUTO_SELECT_LABEL } from '../src/home/servers';
import { SERVER_GONE } from '../src/home/homeTexts';

vi.spyOn(console, 'error').mockImplementation(() => {});

describe('a start that does not serve', () => {
  it.each([
    ['the back end says why', connection({ problem: 'Port 61001 is used by another program (nc). Close it and try again.' }), 'Port 61001 is used by another program (nc). Close it and try again.'],
    ['the back end gives no reason', connection(), START_FAILED],
    ['get_connection fails', new Refusal('broken'), START_FAILED],
  ])('shows the error (%s) and stays off', async (_, answer, text) => {
    const { model, calls } = await shown({ start: false, get_connection: answer });
    await model.pick(pickOf(nl));
    expect(calls.slice(-2)).toEqual(['start', 'get_connection']);
    expect(model.state).toMatchObject({ connected: false, error: { text, shown: true } });
  });

  it('is the same when start fails outright, also in Clash mode', async () => {
    const { model, calls } = await shown({ is_clash: true, start: new Refusal(false) });
    await model.pressPower();
    expect(calls).toEqual(['start', 'get_connection']);
    expect(model.state).toMatchObject({ connected: false, error: { text: START_FAILED, shown: true } });
  });
});


describe('a desktop whose proxy cannot be set', () => {
  it.each<[string, Record<string, unknown>, (model: HomeModel) => Promise<void>]>([
    ['power button', {}, async (model) => {
      await model.pick(pickOf(nl));
      await model.pressPower();
      await model.closeNotice();
      await model.pressPower();
    }],
    ['pick', {}, (model) => model.pick(pickOf(nl))],
    ['automatic choice', {}, (model) => model.pick(autoRow)],
    ['power button in Clash mode', { is_clash: true }, (model) => model.pressPower()],
    ['reconnect after a refresh', {}, async (model) => {
      await model.pick(pickOf(nl));
      await model.closeNotice();
      await model.refresh();
    }],
  ])('%s: connects, sets no proxy and tells the user to set it by hand', async (_, answers, connect) => {
    const { model, calls } = await shown({ is_supported: false, ...answers });
    await connect(model);
    expect(calls).not.toContain('set_proxy');
    expect(model.state).toMatchObject({ connected: true, notice: { text: MANUAL_PROXY_NOTICE, shown: true } });
  });

  it.each([
    ['set_proxy', (model: HomeModel) => model.pick(pickOf(nl))],
    ['unset_proxy', async (model: HomeModel) => {
      await model.pick(pickOf(nl));
      await model.pressPower();
    }],
  ])('%s answered with a text: the user is told', async (name, act) => {
    const text = "KVQ VPN could not set Plasma's proxy settings: your administrator has locked them.";
    const { model } = await shown({ [name]: new Refusal(text) });
    await act(model);
    expect(model.state.notice).toEqual({ text, shown: true });
  });

  const systemWide = (on: boolean, available: boolean) =>
    ({ on, udp: 'block', resolver: '1.1.1.1', resolved: false, available, unavailable_reason: available ? null : 'Not installed.' });
  it.each([
    ['can be turned on: offered', {}, systemWide(false, true), `${MANUAL_PROXY_NOTICE} ${SYSTEM_WIDE_OFFER}`],
    ['can be turned on, on Plasma', { is_plasma_desktop: true }, systemWide(false, true), `${PLASMA_MANUAL_PROXY_NOTICE} ${SYSTEM_WIDE_OFFER}`],
    ['is on already', {}, systemWide(true, true), MANUAL_PROXY_NOTICE],
    ['is not available here', {}, systemWide(false, false), MANUAL_PROXY_NOTICE],
    ['cannot be asked about', {}, new Refusal('broken'), MANUAL_PROXY_NOTICE],
  ])('the system-wide mode %s', async (_, answers, mode, text) => {
    const { model } = await shown({ is_supported: false, get_system_wide: mode, ...answers });
    await model.pick(pickOf(nl));
    expect(model.state.notice).toEqual({ text, shown: true });
    // The same notice when connect at start or the tray made the connection.
    const atStart = setUp({ get_connection: servingXray('nl.example.net'), is_supported: false, get_system_wide: mode, ...answers });
    await atStart.model.show();
    expect(atStart.model.state.notice).toEqual({ text, shown: true });
    await model.closeNotice();
    await model.trayActed({ outcome: 'manual-proxy', problem: null });
    expect(model.state.notice).toEqual({ text, shown: true });
  });

  it("on Plasma names Plasma's proxy page", async () => {
    const { model } = await shown({ is_supported: false, is_plasma_desktop: true });
    await model.pick(pickOf(nl));
    expect(PLASMA_MANUAL_PROXY_NOTICE).toContain('System Settings > Network > Settings > Proxy');
    expect(model.state.notice).toEqual({ text: PLASMA_MANUAL_PROXY_NOTICE, shown: true });
  });
});


describe('the lost connection dialog', () => {
  const lostNews = { ...connection(), lost: true };

  it.each<[string, { is_clash?: boolean }, string[], string]>([
    ['the saved server', {}, ['get_selected_server', 'start {"server":"nl.example.net"}', 'is_supported', 'set_proxy'], 'NL Amsterdam'],
    ['the automatic choice in Clash mode', { is_clash: true }, ['start {"server":"LoadBalance"}', 'is_supported', 'set_proxy'], AUTO_SELECT_LABEL],
  ])('offers Reconnect, which connects what the tray would: %s', async (_, answers, calls, face) => {
    const { model, log } = await shown(answers);
    await (answers.is_clash ? model.pressPower() : model.pick(pickOf(nl)));
    model.connectionChanged(lostNews);
    expect(model.state.notice).toMatchObject({ text: CONNECTION_LOST, shown: true, reconnect: true });
    const before = log().length;
    await model.reconnectLost();
    expect(log().slice(before)).toEqual(calls);
    expect(model.state).toMatchObject({ connected: true, faceLabel: face, notice: { shown: false } });
  });

  it('offers no Reconnect when the server left the subscription', async () => {
    const { model } = await connectedTo(nl);
    model.connectionChanged({ ...lostNews, problem: SERVER_GONE, lost_kind: 'server_left' });
    expect(model.state.notice).toMatchObject({ text: SERVER_GONE, shown: true, reconnect: false });
  });

  it('opens the list when no saved server is listed any more', async () => {
    const { model, calls } = await shown({ get_selected_server: 'gone.example.net' });
    model.connectionChanged(lostNews);
    await model.reconnectLost();
    expect(calls).toEqual(['get_selected_server']);
    expect(model.state).toMatchObject({ connected: false, listOpen: true });
  });

  it.each<[string, (model: HomeModel) => void]>([
    ['the connection was lost', (model) => model.connectionChanged(lostNews)],
    ['a start failed', (model) => model.connectionChanged({ ...connection({ problem: START_FAILED }), connecting: false })],
    ['the tray could not connect', (model) => void model.trayActed({ outcome: 'start-failed', problem: null })],
  ])('what says %s goes once a connection serves again (a Reconnect from the tray)', async (_, tell) => {
    const { model } = await connectedTo(nl);
    tell(model);
    await Promise.resolve();
    expect(model.state.notice.shown || model.state.error.shown).toBe(true);
    model.connectionChanged({ ...servingXray('nl.example.net'), connecting: true, serving: false });
    expect(model.state.notice.shown || model.state.error.shown).toBe(true); // still being made
    model.connectionChanged(servingXray('nl.example.net'));
    expect(model.state).toMatchObject({ connected: true, notice: { shown: false }, error: { shown: false } });
  });

  it('a notice that is not about a failed connection stays when one serves', async () => {
    const { model } = await shown({ is_supported: false });
    await model.pick(pickOf(nl));
    model.connectionChanged(servingXray('nl.example.net'));
    expect(model.state.notice).toEqual({ text: MANUAL_PROXY_NOTICE, shown: true });
  });
});

describe('news from the back end', () => {
  it.each([
    ['without a reason', null, CONNECTION_LOST],
    ['with a reason', 'The proxy core xray stopped: out of memory.', 'The proxy core xray stopped: out of memory.'],
  ])('a lost connection %s turns the button off and says so', async (_, problem, text) => {
    const { model, calls } = await connectedTo(nl);
    model.connectionChanged({ ...connection({ problem }), lost: true });
    expect(calls).toEqual([]);
    expect(model.state).toMatchObject({ connected: false, notice: { text, shown: true } });
  });

  it('brings the button in line with the back end when no action runs', async () => {
    const { model } = await shown();
    model.connectionChanged(servingXray('de.example.net'));
    expect(model.state).toMatchObject({ connected: true, faceLabel: 'DE Frankfurt', chosen: { domain: 'de.example.net' } });
    model.connectionChanged(connection());
    expect(model.state.connected).toBe(false);
  });

  it.each([
    ['no reason yet', null, CONNECTION_LOST],
    ['the reason', 'The connection was lost: the proxy core xray stopped.', 'The connection was lost: the proxy core xray stopped.'],
  ])('news during an action waits for its end, then the truth is asked for; it gives %s', async (_, problem, text) => {
    const started = heldBack<boolean>();
    let truth = servingXray('nl.example.net');
    const { model, log } = await shown({ start: () => started.promise, get_connection: () => truth });
    const picking = model.pick(pickOf(nl));
    await vi.waitFor(() => expect(log()).toContain('start {"server":"nl.example.net"}'));
    model.connectionChanged(connection()); // the stop at the pick's beginning, told late
    expect(model.state.connected).toBe(true);
    truth = connection({ problem }); // and the new core dies before the pick has set the proxy
    started.answer(true);
    await picking;
    expect(log().slice(-3)).toEqual(['set_proxy', 'get_connection', 'unset_proxy']);
    expect(model.state).toMatchObject({ connected: false, notice: { text, shown: true } });
  });

  it('a lost connection shows at once, even during a refresh, which then restarts nothing', async () => {
    const update = heldBack<boolean>();
    const { model, log } = await connectedTo(nl, { update_sub: () => update.promise });
    const refreshing = model.refresh();
    model.connectionChanged({ ...connection(), lost: true });
    expect(model.state).toMatchObject({ connected: false, notice: { text: CONNECTION_LOST, shown: true } });
    update.answer(true);
    await refreshing;
    expect(log()).toEqual(['update_sub', 'get_servers', 'test_servers {"timeout":1}', 'get_connection', 'unset_proxy', 'test_real_delays']);
    expect(model.state).toMatchObject({ connected: false, notice: { text: CONNECTION_LOST, shown: true } });
  });
});

