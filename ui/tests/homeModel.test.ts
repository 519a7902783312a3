import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CHOOSE_A_SERVER,
  FIRST_RUN_WARNING,
  HomeModel,
  MANUAL_PROXY_NOTICE,
  REFRESHED,
  START_FAILED,
} from '../src/home/homeModel';
import { AUTO_SELECT_LABEL } from '../src/home/servers';
import { fakeBackEnd, Refusal } from './backEnd';
import { INFO_DOMAIN, infoEntry, server } from './fixtures';

const de = server(0, 'DE Frankfurt', 0, 'de.example.net');
const nl = server(2, 'NL Amsterdam', 0, 'nl.example.net');
const listed = [de, infoEntry('Expires 01.01.2027', 1), nl];
const tested = [{ ...nl, speed: 90 }, { ...de, speed: 300 }, { ...infoEntry('Expires 01.01.2027', 1), speed: -1 }];

function setUp(answers: Record<string, unknown> = {}) {
  const backEnd = fakeBackEnd({
    get_new: false,
    check_auto_support: false,
    is_clash: false,
    check_update_required: false,
    get_servers: listed,
    test_servers: tested,
    get_selected_server: 'nl.example.net',
    start: true,
    is_supported: true,
    update_sub: true,
    ...answers,
  });
  const page = { alert: vi.fn(), restart: vi.fn() };
  const model = new HomeModel(backEnd.invoke, page, INFO_DOMAIN);
  return { model, page, ...backEnd };
}

async function shown(answers: Record<string, unknown> = {}) {
  const setup = setUp(answers);
  await setup.model.show();
  setup.reset();
  return setup;
}

const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
beforeEach(() => errors.mockClear());
afterEach(() => vi.useRealTimers());

describe('a freshly shown home screen', () => {
  it('starts its four tasks in order, then loads, tests and restores the saved server', async () => {
    const { model, log } = setUp();
    const showing = model.show();
    expect(log()).toEqual(['get_new', 'check_auto_support', 'is_clash', 'check_update_required']);
    await showing;
    expect(log().slice(4)).toEqual(['stop', 'get_servers', 'test_servers {"timeout":1}', 'get_selected_server']);
    expect(model.state).toMatchObject({ servers: tested, faceLabel: 'NL Amsterdam', chosen: null, ready: true });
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
    expect(model.state).toMatchObject({ servers: [], ready: true });
    expect(errors).toHaveBeenCalledWith('Error fetching servers:', 'broken');
  });
});

describe('power button', () => {
  it('opens the list while only the restored server is on the face', async () => {
    const { model, calls } = await shown();
    await model.pressPower();
    expect(model.state.listOpen).toBe(true);
    expect(calls).toEqual([]);
  });

  it('connects the picked server, sets the proxy where supported, and disconnects', async () => {
    const { model, log } = await shown();
    await model.pick({ label: nl.name, server: nl });
    await model.pressPower();
    expect(model.state.connected).toBe(false);
    await model.pressPower();
    expect(model.state.connected).toBe(true);
    expect(log()).toEqual([
      'set_selected_server {"server":"nl.example.net"}',
      'stop',
      'unset_proxy',
      'start {"server":"nl.example.net"}',
      'set_proxy',
      'stop',
      'unset_proxy',
      'start {"server":"nl.example.net"}',
      'is_supported',
      'set_proxy',
    ]);
  });

  it('after a speed test replaced the list while connected, still disconnects', async () => {
    const { model, log } = await shown();
    await model.pick({ label: nl.name, server: nl });
    await model.testSpeed();
    await model.pressPower();
    expect(model.state.connected).toBe(false);
    expect(log().slice(-2)).toEqual(['stop', 'unset_proxy']);
  });

  it('shows the manual-proxy notice where the desktop is not supported; the core keeps running', async () => {
    const { model, calls, reset } = await shown({ is_supported: false });
    await model.pick({ label: nl.name, server: nl });
    await model.pressPower(); // off
    reset();
    await model.pressPower(); // on
    expect(calls).toEqual(['start', 'is_supported']);
    expect(model.state).toMatchObject({ connected: true, notice: { text: MANUAL_PROXY_NOTICE, shown: true } });
  });

  it('reports a core that did not start and stays off', async () => {
    const { model, calls } = await shown({ start: false });
    await model.pick({ label: nl.name, server: nl });
    expect(calls).not.toContain('set_proxy');
    expect(model.state).toMatchObject({ connected: false, error: { text: START_FAILED, shown: true } });
    model.closeError();
    await model.pressPower();
    expect(calls.at(-1)).toBe('start');
  });

  it('in Clash mode starts and stops the load balancer, and a failed start turns it off', async () => {
    const { model, log } = await shown({ is_clash: true });
    await model.pressPower();
    expect(model.state.connected).toBe(true);
    await model.pressPower();
    expect(log()).toEqual(['start {"server":"LoadBalance"}', 'set_proxy', 'stop', 'unset_proxy']);

    const failing = await shown({ is_clash: true, start: false });
    await failing.model.pressPower();
    expect(failing.calls).toEqual(['start']);
    expect(failing.model.state).toMatchObject({ connected: false, error: { text: START_FAILED } });
  });

  it('does nothing while a load runs', async () => {
    const { model, calls } = setUp({ get_servers: new Promise(() => {}) });
    void model.show();
    await vi.waitFor(() => expect(calls).toContain('get_servers'));
    await model.pressPower();
    await model.pick({ label: de.name, server: de });
    expect(calls).toEqual(['get_new', 'check_auto_support', 'is_clash', 'check_update_required', 'stop', 'get_servers']);
    expect(model.state.faceLabel).toBe('DE Frankfurt');
  });
});

describe('picking', () => {
  it.each([
    ['the automatic row', { label: AUTO_SELECT_LABEL, server: null }],
    ['a server named Auto', { label: 'Auto NL', server: { ...nl, name: 'Auto NL' } }],
  ])('%s switches to Clash mode and starts the load balancer', async (_, pick) => {
    const { model, log } = await shown();
    await model.pick(pick);
    expect(log()).toEqual(['stop', 'unset_proxy', 'enable_clash', 'start {"server":"LoadBalance"}', 'set_proxy']);
    expect(model.state).toMatchObject({ clashMode: true, connected: true, listOpen: false });
  });

  it('a server that left the list asks for another one and stays off', async () => {
    const { model, calls } = await shown();
    await model.pick({ label: 'Gone', server: server(42, 'Gone') });
    expect(calls).toEqual(['set_selected_server', 'stop', 'unset_proxy']);
    expect(model.state).toMatchObject({ connected: false, notice: { text: CHOOSE_A_SERVER, shown: true } });
  });
});

describe('refresh', () => {
  it('updates, reloads, tests, and shows a notice that goes after 5 seconds', async () => {
    vi.useFakeTimers();
    const { model, log } = await shown();
    await model.refresh();
    expect(log()).toEqual(['update_sub', 'stop', 'get_servers', 'test_servers {"timeout":1}']);
    expect(model.state.notice).toEqual({ text: REFRESHED, shown: true });
    vi.advanceTimersByTime(4000);
    model.closeNotice();
    await model.pick({ label: 'Gone', server: server(42, 'Gone') }); // another notice in those 5 s
    vi.advanceTimersByTime(1000);
    expect(model.state.notice).toEqual({ text: '', shown: false });
  });

  it('does not announce a failed update', async () => {
    const { model, calls } = await shown({ update_sub: new Refusal(false) });
    await model.refresh();
    expect(calls).toEqual(['update_sub', 'stop', 'get_servers', 'test_servers']);
    expect(model.state.notice.shown).toBe(false);
  });
});

describe('log-out and the key gesture', () => {
  it('log-out restarts the page only after clear has answered', async () => {
    let answerClear = () => {};
    const { model, page, calls } = await shown({ clear: new Promise<void>((resolve) => (answerClear = resolve)) });
    const loggingOut = model.logOut();
    await Promise.resolve();
    expect(calls).toEqual(['clear']);
    expect(page.restart).not.toHaveBeenCalled();
    answerClear();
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
