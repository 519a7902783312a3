// The end-to-end check as the home screen shows it, and what the tray's actions leave for it.
import { describe, expect, it, vi } from 'vitest';
import { MANUAL_PROXY_NOTICE, START_FAILED } from '../src/home/connectionFlow';
import { heldBack, servingClash, servingXray, connection } from './fixtures';
import { autoRow, connectedTo, nl, pickOf, shown } from './homeSetup';

vi.spyOn(console, 'error').mockImplementation(() => {});

const checked = (reachable: boolean | null) => ({ ...servingXray('nl.example.net'), reachable });

describe('the far side of a connection', () => {
  it('is unknown from the press until the first check, then follows each result', async () => {
    const started = heldBack<boolean>();
    const { model } = await shown({ start: () => started.promise, get_connection: checked(null) });
    const picking = model.pick(pickOf(nl));
    await vi.waitFor(() => expect(model.state).toMatchObject({ connected: true, reachable: null }));
    started.answer(true);
    await picking;
    expect(model.state).toMatchObject({ connected: true, reachable: null });
    for (const reachable of [false, true, false]) {
      model.connectionChanged(checked(reachable));
      expect(model.state).toMatchObject({ connected: true, reachable });
    }
  });

  it('a result that lands during the connect is read back when the connect ends', async () => {
    const started = heldBack<boolean>();
    const { model, log } = await shown({ start: () => started.promise, get_connection: checked(false) });
    const picking = model.pick(pickOf(nl));
    await vi.waitFor(() => expect(log()).toContain('start {"server":"nl.example.net"}'));
    model.connectionChanged(checked(false));
    started.answer(true);
    await picking;
    expect(log().slice(-2)).toEqual(['set_proxy', 'get_connection']);
    expect(model.state).toMatchObject({ connected: true, reachable: false });
  });

  it('in Clash mode the automatic choice is checked as a whole', async () => {
    const { model } = await shown({ get_connection: servingClash });
    await model.pick(autoRow);
    model.connectionChanged({ ...servingClash, reachable: false });
    expect(model.state).toMatchObject({ connected: true, clashMode: true, reachable: false });
  });

  it('the power button still disconnects while the server does not answer', async () => {
    const { model, log } = await connectedTo(nl);
    model.connectionChanged(checked(false));
    await model.pressPower();
    expect(log()).toEqual(['stop', 'unset_proxy']);
    expect(model.state.connected).toBe(false);
  });

  it('a page loaded under a checked connection shows its last result', async () => {
    const { model } = await shown({ get_connection: checked(false) });
    expect(model.state).toMatchObject({ connected: true, reachable: false });
  });
});

describe('the tray acted while the window was closed', () => {
  it.each([
    ['the start failed with a reason', { outcome: 'start-failed', problem: 'Port 61001 is used.' } as const, { error: { text: 'Port 61001 is used.', shown: true } }],
    ['the start failed without one', { outcome: 'start-failed', problem: null } as const, { error: { text: START_FAILED, shown: true } }],
    ['the proxy must be set by hand', { outcome: 'manual-proxy', problem: null } as const, { notice: { text: MANUAL_PROXY_NOTICE, shown: true } }],
    ['the desktop refused the proxy', { outcome: 'proxy-refused', problem: 'Set it by hand.' } as const, { notice: { text: 'Set it by hand.', shown: true } }],
    ['no server was ever picked', { outcome: 'pick-server', problem: null } as const, { listOpen: true }],
  ])('%s: the window says what it would have said itself', async (_, outcome, shownState) => {
    const { model } = await shown();
    await model.trayActed(outcome);
    expect(model.state).toMatchObject(shownState);
  });

  it('a tray connect and disconnect show on the button through the news alone', async () => {
    const { model, calls } = await shown();
    model.connectionChanged(checked(null));
    expect(model.state).toMatchObject({ connected: true, reachable: null, faceLabel: 'NL Amsterdam' });
    model.connectionChanged(checked(true));
    expect(model.state.reachable).toBe(true);
    model.connectionChanged(connection());
    expect(model.state.connected).toBe(false);
    expect(calls).toEqual([]);
  });
});
