// @vitest-environment happy-dom
// The kill switch holding a lost connection as the home screen shows it: the back end brings the
// connection back by itself, so the screen says so, keeps Disconnect, and offers no Reconnect.
import { render } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ConnectionEvent } from '../src/connection';
import { BLOCKED, CONNECTION_LOST } from '../src/home/connectionFlow';
import { connection, servingXray } from './fixtures';
import { connectionNews, openHome } from './homePage';
import { connectedTo, nl, shown } from './homeSetup';

vi.spyOn(console, 'error').mockImplementation(() => {});

/** The kill switch holds; the back end is starting the core again (`connecting`) or between tries. */
const blockedNews = (change: Partial<ConnectionEvent> = {}): ConnectionEvent =>
  connection({ blocked: true, connecting: true, mode: 'xray', server: 'nl.example.net', all_programs: true, ...change });

describe('a connection the kill switch holds', () => {
  it.each([
    ['told as lost', blockedNews({ lost: true, lost_kind: 'core_stopped', problem: CONNECTION_LOST })],
    ['between two tries', blockedNews({ connecting: false })],
    ['while a try runs', blockedNews()],
  ])('stays on, blocked, with no dialog over it: %s', async (_, news) => {
    const { model, calls } = await connectedTo(nl);
    model.connectionChanged(news);
    expect(model.state).toMatchObject({ connected: true, blocked: true, notice: { shown: false }, error: { shown: false } });
    expect(calls).toEqual([]);
  });

  it('closes the lost dialog once the back end says it holds the connection', async () => {
    const { model } = await connectedTo(nl);
    model.connectionChanged({ ...connection(), lost: true });
    expect(model.state.notice).toMatchObject({ shown: true, reconnect: true });
    model.connectionChanged(blockedNews());
    expect(model.state).toMatchObject({ connected: true, blocked: true, notice: { shown: false } });
  });

  it('the power button disconnects, which ends the block', async () => {
    const { model, log } = await connectedTo(nl);
    model.connectionChanged(blockedNews());
    await model.pressPower();
    expect(log()).toEqual(['stop', 'unset_proxy']);
    expect(model.state.connected).toBe(false);
  });

  it('is no longer blocked once the core serves again', async () => {
    const { model } = await connectedTo(nl);
    model.connectionChanged(blockedNews());
    model.connectionChanged({ ...servingXray('nl.example.net'), reachable: true });
    expect(model.state).toMatchObject({ connected: true, blocked: false, reachable: true });
  });

  it('a page loaded under it shows it and stops nothing', async () => {
    const { model, calls } = await shown({ get_connection: blockedNews({ connecting: false }) });
    expect(model.state).toMatchObject({ connected: true, blocked: true, faceLabel: 'NL Amsterdam' });
    expect(calls).not.toContain('stop');
  });
});

describe('the power button and the line under it', () => {
  const servers = [{ id: 0, name: 'NL Amsterdam', domain: 'nl.example.net', port: 443, speed: 80, is_running: false, country_code: 'NL' }];
  const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
  afterEach(() => render(null, document.body));

  const power = () => {
    const button = $('.power')!;
    return {
      classes: button.className,
      label: button.getAttribute('aria-label'),
      described: document.getElementById(button.getAttribute('aria-describedby') ?? '')?.textContent ?? null,
      lock: button.querySelector('.power-lock') !== null,
    };
  };

  it('say Blocked, by words and a padlock as well as by colour, instead of the other lines', async () => {
    await openHome(servers);
    await connectionNews(blockedNews({ reachable: false, all_programs: true }));
    expect($('.blocked-line')?.textContent).toBe(BLOCKED);
    expect(power()).toEqual({ classes: 'power connected blocked', label: 'Disconnect', described: BLOCKED, lock: true });
    expect([$('.all-programs'), $('.reach-warning')]).toEqual([null, null]);

    await connectionNews({ ...servingXray('nl.example.net'), reachable: true, all_programs: true });
    expect($('.blocked-line')).toBeNull();
    expect(power()).toEqual({ classes: 'power connected verified', label: 'Disconnect', described: null, lock: false });
    expect($('.all-programs')?.textContent).toBe('Connected to NL Amsterdam, all programs');
  });
});
