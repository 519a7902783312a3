// @vitest-environment happy-dom
// The system-wide mode in the settings window, driven as a user would, on a fake back end that
// keeps the settings as the real one does.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../src/app';
import { KILL_SWITCH_WHAT, NEEDS_MODE_ON, type SystemWide } from '../src/settings/systemWide';
import { Refusal } from './backEnd';
import { installFakeShell } from './bridge';
import { connection, servingXray } from './fixtures';

vi.spyOn(console, 'error').mockImplementation(() => {});
const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const NOT_INSTALLED = 'The system-wide mode is not installed: kvq-netguard is missing.';
const BAD_RESOLVER = 'Enter an IPv4 address, such as 1.1.1.1.';

/** A back end holding the mode's settings; `serving` is what get_connection reports. */
function backEnd(stored: Partial<SystemWide> = {}, serving = false) {
  const mode: SystemWide = {
    on: false,
    udp: 'block',
    resolver: '1.1.1.1',
    resolved: false,
    kill_switch: false,
    available: true,
    unavailable_reason: null,
    ...stored,
  };
  const shell = installFakeShell({
    get_sub: '',
    get_manual_servers: [],
    get_cores: [],
    get_connection: () => (serving ? servingXray('nl.example.net') : connection()),
    get_system_wide: () => ({ ...mode }),
    enable_system_wide: () => void (mode.on = true),
    disable_system_wide: () => void (mode.on = false),
    enable_system_wide_resolved: () => void (mode.resolved = true),
    disable_system_wide_resolved: () => void (mode.resolved = false),
    enable_kill_switch: () => void (mode.kill_switch = true),
    disable_kill_switch: () => void (mode.kill_switch = false),
    set_system_wide_udp: ({ udp }: Record<string, unknown>) => void (mode.udp = udp as SystemWide['udp']),
    set_system_wide_resolver: ({ resolver }: Record<string, unknown>) =>
      /^\d+\.\d+\.\d+\.\d+$/.test(resolver as string) ? void (mode.resolver = resolver as string) : new Refusal(BAD_RESOLVER),
  });
  return { mode, shell };
}

async function openSettings(tab?: 'Info') {
  history.replaceState(null, '', '/settings');
  const root = document.createElement('div');
  document.body.replaceChildren(root);
  await act(() => render(<App />, root));
  await settle();
  if (tab) {
    await act(() => $(`#tab-${tab}`).click());
    await settle();
  }
}

const switches = () => [...document.querySelectorAll<HTMLInputElement>('.system-wide input[role=switch]')];
const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;

async function flip(input: HTMLInputElement) {
  input.checked = !input.checked;
  await act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
  await settle();
}

async function saveResolver(typed: string) {
  const field = $<HTMLInputElement>('#system-wide-resolver');
  field.value = typed;
  await act(() => void field.dispatchEvent(new Event('input', { bubbles: true })));
  await act(() => void $('.resolver-row').dispatchEvent(new Event('submit', { bubbles: true, cancelable: true })));
  await settle();
}

afterEach(() => render(null, document.body));

describe('the Settings tab', () => {
  it('starts off, says what the mode does, and stores each switch as the back end then reports it', async () => {
    const { mode, shell } = backEnd();
    await openSettings();
    const [all, udp] = switches();
    expect(all!.parentElement!.textContent).toBe('Send all my programs through KVQ VPN');
    expect(udp!.parentElement!.textContent).toBe('Let other UDP (calls, games) go direct');
    expect([all!.checked, udp!.checked, all!.disabled]).toEqual([false, false, false]);
    expect(text('.system-wide-what')).toBe(
      "Also carries programs that ignore the desktop's proxy. Local network stays direct; QUIC and IPv6 are refused; other UDP is blocked.",
    );
    expect(text('.system-wide-apply')).toBe('A change applies from the next connection.');

    shell.reset();
    await flip(all!);
    expect(shell.calls).toEqual(['enable_system_wide', 'get_system_wide', 'get_connection']);
    expect(text('.system-wide-apply')).toBe('Saved. It applies from the next connection.');
    await flip(udp!);
    expect(mode).toMatchObject({ on: true, udp: 'direct' });
    expect(text('.system-wide-what')).toMatch(/; other UDP goes direct\.$/);
    await flip(udp!);
    await flip(all!);
    expect(mode).toMatchObject({ on: false, udp: 'block' });
    expect(shell.log()).toContain('set_system_wide_udp {"udp":"block"}');
  });

  it("says which lookups go where, and carries systemd-resolved's only when asked, saying what that needs", async () => {
    const { mode, shell } = backEnd({ on: true });
    await openSettings();
    const resolved = switches()[2]!;
    expect(resolved.parentElement!.textContent).toBe("Also carry systemd-resolved's lookups, for every user");
    expect(resolved.checked).toBe(false);
    expect(text('.system-wide-lookups')).toBe(
      "Your programs' own DNS queries go through the tunnel; lookups made through systemd-resolved (nss-resolve, D-Bus, varlink) go directly to its usual servers.",
    );
    shell.reset();
    await flip(resolved);
    expect(shell.calls).toEqual(['enable_system_wide_resolved', 'get_system_wide', 'get_connection']);
    expect(mode.resolved).toBe(true);
    expect(switches()[2]!.checked).toBe(true);
    expect(text('.system-wide-lookups')).toBe(
      "The lookups systemd-resolved makes for every user of this computer go through the tunnel too. Each connect needs the administrator's password.",
    );
    await flip(switches()[2]!);
    expect(mode.resolved).toBe(false);
  });

  it('a change made while connected asks for a reconnect, until that connection ends', async () => {
    backEnd({}, true);
    await openSettings();
    await flip(switches()[0]!);
    expect(text('.system-wide-apply')).toBe('Saved. Reconnect to apply.');
    await act(() => void window.dispatchEvent(new CustomEvent('kvq:connection', { detail: servingXray('nl.example.net') })));
    expect(text('.system-wide-apply')).toBe('Saved. Reconnect to apply.');
    await act(() => void window.dispatchEvent(new CustomEvent('kvq:connection', { detail: connection() })));
    expect(text('.system-wide-apply')).toBe('Saved. It applies from the next connection.');
  });

  it('blocks the internet while the VPN is down only when asked, saying how far that holds', async () => {
    const { mode, shell } = backEnd({ on: true });
    await openSettings();
    const killSwitch = () => switches()[3]!;
    expect(killSwitch().parentElement!.textContent).toBe('Block the internet while the VPN is down');
    expect([killSwitch().checked, killSwitch().disabled]).toEqual([false, false]);
    expect(text('.kill-switch-what')).toBe(KILL_SWITCH_WHAT);
    expect(KILL_SWITCH_WHAT).toMatch(/no direct connection.*This holds while KVQ VPN runs, not after it quits\.$/);
    shell.reset();
    await flip(killSwitch());
    expect(shell.calls).toEqual(['enable_kill_switch', 'get_system_wide', 'get_connection']);
    expect([mode.kill_switch, killSwitch().checked]).toEqual([true, true]);
    await flip(killSwitch());
    expect([mode.kill_switch, killSwitch().checked]).toEqual([false, false]);
    expect(shell.calls.at(-3)).toBe('disable_kill_switch');
  });

  it("shows the resolver's refusal at the field and keeps the stored one until a good address", async () => {
    const { mode } = backEnd({ on: true });
    await openSettings();
    expect($<HTMLInputElement>('#system-wide-resolver').value).toBe('1.1.1.1');
    await saveResolver('dns.example.net');
    expect(text('.field-problem')).toBe(BAD_RESOLVER);
    expect($('#system-wide-resolver').getAttribute('aria-invalid')).toBe('true');
    expect(mode.resolver).toBe('1.1.1.1');
    await saveResolver(' 9.9.9.9 ');
    expect(text('.field-problem')).toBeNull();
    expect(mode.resolver).toBe('9.9.9.9');
    expect($<HTMLInputElement>('#system-wide-resolver').value).toBe('9.9.9.9');
    expect(text('.system-wide-apply')).toBe('Saved. It applies from the next connection.');
  });

  // Disabled: the mode's switch, UDP, systemd-resolved's lookups, the kill switch, the resolver.
  it.each([
    ['off: its choices wait for it', { on: false }, [false, true, true, true, true], NEEDS_MODE_ON],
    ['off with the kill switch stored on: shown, not changeable', { on: false, kill_switch: true }, [false, true, true, true, true], NEEDS_MODE_ON],
    ['on: everything can be changed', { on: true }, [false, false, false, false, false], null],
    [
      'cannot work here, off: nothing can be changed',
      { on: false, available: false, unavailable_reason: NOT_INSTALLED },
      [true, true, true, true, true],
      NOT_INSTALLED,
    ],
    [
      'cannot work here, left on: it can still be turned off',
      { on: true, kill_switch: true, available: false, unavailable_reason: NOT_INSTALLED },
      [false, true, true, true, true],
      NOT_INSTALLED,
    ],
  ])('%s', async (_, stored, disabled, why) => {
    const { shell } = backEnd(stored);
    await openSettings();
    const resolver = [$<HTMLInputElement>('#system-wide-resolver'), $<HTMLButtonElement>('.resolver-row button')];
    expect([...switches(), resolver[0]!].map((input) => input.disabled)).toEqual(disabled);
    expect(switches()[3]!.checked).toBe((stored as Partial<SystemWide>).kill_switch === true);
    expect(resolver[1]!.disabled).toBe(disabled[4]);
    // Each closed control names the line that says why.
    const closed = [...switches(), ...resolver].filter((control) => control.disabled);
    const reasons = closed.map((control) => document.getElementById(control.getAttribute('aria-describedby') ?? '')?.textContent);
    expect(reasons).toEqual(closed.map(() => why));
    // A closed switch sends nothing, however it is flipped.
    shell.reset();
    for (const input of switches().filter((control) => control.disabled)) input.click();
    await settle();
    expect(shell.calls).toEqual([]);
  });

  it('reads the settings again when the window is shown: a helper installed meanwhile frees the switch', async () => {
    const { mode } = backEnd({ available: false, unavailable_reason: NOT_INSTALLED });
    await openSettings();
    expect(switches()[0]!.disabled).toBe(true);
    Object.assign(mode, { available: true, unavailable_reason: null });
    await act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await settle();
    expect(switches()[0]!.disabled).toBe(false);
    expect(document.querySelector('.system-wide-reason')).toBeNull();
  });

  it('settings the back end cannot report show no section', async () => {
    installFakeShell({ get_sub: '', get_manual_servers: [], get_system_wide: new Refusal('unknown command') });
    await openSettings();
    expect(document.querySelector('.system-wide')).toBeNull();
    expect(text('.settings h1')).toBe('Settings');
  });
});

describe('the Info tab', () => {
  it.each([
    ['available', { available: true }, 'The system-wide mode is available here.', null],
    ['missing its helper', { available: false, unavailable_reason: NOT_INSTALLED }, 'The system-wide mode is not available here.', NOT_INSTALLED],
  ])('says whether the mode works here: %s', async (_, stored, line, reason) => {
    backEnd(stored);
    await openSettings('Info');
    expect(text('.system-wide-availability')).toBe(line);
    expect(text('.system-wide-info .system-wide-reason')).toBe(reason);
  });
});
