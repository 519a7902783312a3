// @vitest-environment happy-dom
// The Info tab's core actions in a DOM: getting a missing core with its progress and Cancel,
// and what a check for new versions offers.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { App } from '../src/app';
import { Refusal } from './backEnd';
import { installFakeShell } from './bridge';

vi.spyOn(console, 'error').mockImplementation(() => {});
const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const click = async (selector: string) => {
  await act(() => $(selector).click());
  await settle();
};

async function openInfoTab() {
  history.replaceState(null, '', '/settings');
  const root = document.createElement('div');
  document.body.replaceChildren(root);
  await act(() => render(<App />, root));
  await settle();
  await click('#tab-Info');
}

const xray = { name: 'xray', path: '/usr/bin/xray', version: 'Xray 1.8.24', looked_in: [], skipped: [] };
const missingMihomo = { name: 'mihomo', path: null, version: null, looked_in: ['/usr/lib/kvq-vpn'], skipped: [] };

// Looked for newer releases a minute ago, so opening the tab does not look again.
beforeEach(() => localStorage.setItem('kvq.coreUpdatesCheckedAt', String(Date.now() - 60_000)));
afterEach(() => render(null, document.body));

it('gets a missing core with a progress bar that can be cancelled', async () => {
  let finish: (value: unknown) => void = () => {};
  const shell = installFakeShell({
    get_sub: '',
    get_manual_servers: [],
    get_cores: [xray, missingMihomo],
    get_core: () => new Promise((resolve) => (finish = resolve)),
    cancel_core_fetch: true,
  });
  await openInfoTab();
  await click('[data-core-actions=mihomo] .core-get');
  expect($('.core-progress-text').textContent).toBe('Looking up the latest release…');
  const progress = { name: 'mihomo', stage: 'download', received: 1_000_000, total: 2_000_000 };
  await act(() => void window.dispatchEvent(new CustomEvent('kvq:core_fetch', { detail: progress })));
  expect($<HTMLProgressElement>('.core-progress progress').value).toBe(1_000_000);
  expect($('.core-progress-text').textContent).toBe('1.0 MB of 2.0 MB');
  await click('.core-cancel');
  expect(shell.log()).toContain('cancel_core_fetch {"name":"mihomo"}');
  finish(new Refusal('Getting mihomo was cancelled; nothing was changed.'));
  await settle();
  expect(document.querySelector('.core-progress')).toBeNull();
  expect($('[data-core-actions=mihomo] .core-message').textContent).toBe('Getting mihomo was cancelled; nothing was changed.');
});

it('a check offers the update and the step back for a core in the data folder, and names a system core', async () => {
  const shell = installFakeShell({
    get_sub: '',
    get_manual_servers: [],
    get_cores: [xray, { ...missingMihomo, path: '/home/u/.local/share/com.kvq.dev/cores/mihomo', version: 'v1.18' }],
    check_core_updates: [
      { name: 'xray', source: 'path', replaceable: false, has_previous: false, latest: null, newer: false, error: null },
      { name: 'mihomo', source: 'cores', replaceable: true, has_previous: true, latest: 'v1.19.10', newer: true, error: null },
    ],
    use_previous_core: { name: 'mihomo', version: 'v1.17', in_use: true },
  });
  await openInfoTab();
  expect(shell.calls).not.toContain('check_core_updates'); // looked a minute ago: only on request
  await click('.core-check');
  expect($('[data-core-actions=xray] .core-system').textContent).toBe(
    'xray is on PATH: it belongs to the system or its package manager, and the program does not replace it.',
  );
  expect(document.querySelector('[data-core-actions=xray] button')).toBeNull();
  expect($('[data-core-actions=mihomo] .core-update').textContent).toBe('Update to v1.19.10');
  await click('[data-core-actions=mihomo] .core-previous');
  expect($('[data-core-actions=mihomo] .core-message').textContent).toBe(
    'Back to the previous mihomo: v1.17. The running connection goes on as it is; this version is used from the next connect.',
  );
});

it('the Info tab looks for newer releases by itself at most once a day', async () => {
  const day = 24 * 60 * 60 * 1000;
  const cases: [string, number | null, boolean][] = [
    ['never looked', null, true],
    ['looked an hour ago', Date.now() - day / 24, false],
    ['looked a day ago', Date.now() - day - 1000, true],
    ['a time ahead of the clock', Date.now() + day, true],
  ];
  for (const [label, checkedAt, looks] of cases) {
    if (checkedAt === null) localStorage.removeItem('kvq.coreUpdatesCheckedAt');
    else localStorage.setItem('kvq.coreUpdatesCheckedAt', String(checkedAt));
    const shell = installFakeShell({ get_sub: '', get_manual_servers: [], get_cores: [xray], check_core_updates: [] });
    await openInfoTab();
    expect(shell.calls.includes('check_core_updates'), label).toBe(looks);
  }
});
