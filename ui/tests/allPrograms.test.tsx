// @vitest-environment happy-dom
// A connection that carries all programs, as the home screen shows it: the line under the power
// button, and the reason it goes on without them, told once per connection.
import { render } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MANUAL_PROXY_NOTICE } from '../src/home/connectionFlow';
import { RESOLVED_DIRECT } from '../src/home/HomeScreen';
import { connection, heldBack, servingClash, servingXray } from './fixtures';
import { connectionNews, openHome as openPage } from './homePage';
import { nl, pickOf, shown } from './homeSetup';

vi.spyOn(console, 'error').mockImplementation(() => {});
const NOT_ALLOWED =
  "All programs could not be sent through KVQ VPN: you did not allow it. Only programs that use the desktop's proxy are protected.";
const ENDED = 'All programs are no longer sent through KVQ VPN: its helper stopped.';

const nlNews = (change: Parameters<typeof connection>[0] = {}) => ({ ...servingXray('nl.example.net'), ...change });

describe('the reason a connection goes on without all programs', () => {
  it('is told once, however often the news repeats it, and again for the next connection', async () => {
    const { model } = await shown();
    model.connectionChanged(nlNews({ all_programs: false, all_programs_problem: NOT_ALLOWED }));
    expect(model.state).toMatchObject({ connected: true, allPrograms: false, notice: { text: NOT_ALLOWED, shown: true } });
    model.closeNotice();
    model.connectionChanged(nlNews({ reachable: true, all_programs: false, all_programs_problem: NOT_ALLOWED }));
    expect(model.state.notice.shown).toBe(false);

    model.connectionChanged(connection());
    model.connectionChanged(nlNews({ all_programs: false, all_programs_problem: NOT_ALLOWED }));
    expect(model.state.notice).toEqual({ text: NOT_ALLOWED, shown: true });
  });

  it('that arrives during a connect is told when the connect ends, after a notice it raised', async () => {
    const started = heldBack<boolean>();
    const reported = nlNews({ all_programs: false, all_programs_problem: NOT_ALLOWED });
    let answer = connection();
    const { model, calls } = await shown({ start: () => started.promise, get_connection: () => answer, is_supported: false, is_plasma_desktop: false });
    const picking = model.pick(pickOf(nl));
    await vi.waitFor(() => expect(calls).toContain('start'));
    answer = reported;
    model.connectionChanged(reported);
    expect(model.state.notice.shown).toBe(false);
    started.answer(true);
    await picking;
    expect(model.state.notice).toEqual({ text: `${MANUAL_PROXY_NOTICE} ${NOT_ALLOWED}`, shown: true });
  });

  it('is told when the mode ends while connected; the connection goes on', async () => {
    const { model } = await shown();
    model.connectionChanged(nlNews({ reachable: true, all_programs: true, all_programs_problem: null }));
    expect(model.state).toMatchObject({ allPrograms: true, notice: { shown: false } });
    model.connectionChanged(nlNews({ reachable: true, all_programs: false, all_programs_problem: ENDED }));
    expect(model.state).toMatchObject({ connected: true, allPrograms: false, notice: { text: ENDED, shown: true } });
  });

  it('a fresh connect forgets the last one carried all programs until the back end says so again', async () => {
    const started = heldBack<boolean>();
    const { model } = await shown({ start: () => started.promise });
    model.connectionChanged(nlNews({ reachable: true, all_programs: true }));
    await model.pressPower(); // off
    const picking = model.pick(pickOf(nl));
    await vi.waitFor(() => expect(model.state.connected).toBe(true));
    expect(model.state.allPrograms).toBe(false);
    started.answer(true);
    await picking;
  });
});

describe('the line under the power button', () => {
  const servers = [{ id: 0, name: 'DE Frankfurt', domain: 'de.example.net', port: 443, speed: 80, is_running: false, country_code: 'DE' }];
  const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
  const news = connectionNews;
  const openHome = () => openPage(servers);
  afterEach(() => render(null, document.body));

  it.each([
    ['checked and carrying all programs', { reachable: true, all_programs: true }, 'Connected to DE Frankfurt, all programs'],
    ['not checked yet', { reachable: null, all_programs: true }, 'Connecting to DE Frankfurt, all programs'],
    ['not answering: the warning speaks instead', { reachable: false, all_programs: true }, null],
    ['through the proxy alone', { reachable: true, all_programs: false }, null],
    ['from a back end that does not say', { reachable: true }, null],
  ])('%s', async (_, change, line) => {
    await openHome();
    await news({ ...servingXray('de.example.net'), ...change });
    expect($('.all-programs')?.textContent ?? null).toBe(line);
  });

  it.each([
    ['not carried', { all_programs: true, resolved_direct: true }, RESOLVED_DIRECT],
    ['carried, or no systemd-resolved', { all_programs: true, resolved_direct: false }, null],
    ['left over from a connection without all programs', { all_programs: false, resolved_direct: true }, null],
  ])("systemd-resolved's lookups: %s", async (_, change, note) => {
    await openHome();
    await news({ ...servingXray('de.example.net'), reachable: true, ...change });
    expect($('.resolved-direct')?.textContent ?? null).toBe(note);
  });

  it.each([
    ['a switch names both servers as the list does', { from: 'gone.example.net', to: 'de.example.net' }, 'Switched to DE Frankfurt: gone.example.net stopped answering'],
    ['none after the user picked again', null, null],
  ])('%s', async (_, switched, line) => {
    await openHome();
    await news({ ...servingXray('de.example.net'), reachable: true, switched });
    expect($('.switched')?.textContent ?? null).toBe(line);
    await news(connection());
    expect($('.switched')).toBeNull();
  });

  it('names the automatic choice in Clash mode, and goes when the connection ends', async () => {
    await openHome();
    await news({ ...servingClash, reachable: true, all_programs: true });
    expect($('.all-programs')?.textContent).toBe('Connected to Auto select, all programs');
    await news(connection());
    expect($('.all-programs')).toBeNull();
  });
});
