// @vitest-environment happy-dom
// The notice about a settings file the back end moved aside: asked once as the page loads.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { showConfigNotice } from '../src/configNotice';
import { fakeBackEnd, Refusal } from './backEnd';
import { installFakeShell } from './bridge';

const moved = '/home/u/.local/share/com.kvq.dev/config.json.broken-2026-12-16_07-30-12';

describe('settings file notice', () => {
  it.each([
    ['a moved file is named', moved, [
      `Your settings file could not be read, so KVQ VPN started with fresh settings. The old file was kept as ${moved}.`,
    ]],
    ['nothing moved', null, []],
    ['the command failing', new Refusal('command take_config_notice not found'), []],
  ])('%s', async (_, answer, alerts) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const backEnd = fakeBackEnd({ take_config_notice: answer });
    const alert = vi.fn();
    await showConfigNotice(backEnd.invoke, alert);
    expect(backEnd.calls).toEqual(['take_config_notice']);
    expect(alert.mock.calls.map(([text]) => text)).toEqual(alerts);
  });
});

describe('page load', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it.each([['/'], ['/home']])('asks once and alerts on %s', async (path) => {
    history.replaceState(null, '', path);
    document.body.innerHTML = '<div id="root"></div>';
    const shell = installFakeShell({ take_config_notice: moved, get_sub: new Refusal(false), get_servers: [], test_servers: [] });
    const alert = vi.fn();
    vi.stubGlobal('alert', alert);
    await import('../src/main');
    await vi.waitFor(() => expect(alert).toHaveBeenCalledTimes(1));
    expect(alert.mock.calls[0]![0]).toContain(`The old file was kept as ${moved}.`);
    expect(shell.calls.filter((cmd) => cmd === 'take_config_notice')).toHaveLength(1);
  });
});
