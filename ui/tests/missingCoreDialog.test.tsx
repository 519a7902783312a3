// @vitest-environment happy-dom
// The dialog of a connect whose proxy core is found nowhere: what it says and keeps for its
// details, and getting the core from it, which goes on with the connect only once it is in place.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HomeDialogs } from '../src/home/HomeDialogs';
import type { HomeModel } from '../src/home/homeModel';
import type { HomeState } from '../src/home/homeState';
import { missingCore } from '../src/home/missingCore';
import { Refusal } from './backEnd';
import { installFakeShell } from './bridge';

vi.spyOn(console, 'error').mockImplementation(() => {});
const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((node) => node.textContent);
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const click = async (selector: string) => {
  await act(() => $(selector).click());
  await settle();
};
afterEach(() => render(null, document.body));

const PROBLEM =
  'The proxy core xray is missing. Put the xray program in /opt/kvq and try again. ' +
  'It was looked for in: /opt/kvq, /home/u/.local/share/kvq/cores, /usr/bin. ' +
  'Passed over /usr/bin/xray: it belongs to another user (uid 65534).';
const NEWS = {
  name: 'xray' as const,
  advice: 'Put the xray program in /opt/kvq and try again.',
  looked_in: ['/opt/kvq', '/home/u/.local/share/kvq/cores', '/usr/bin'],
  passed_over: [{ file: '/usr/bin/xray', reason: 'it belongs to another user (uid 65534)' }],
};

describe("the back end's account of a missing core", () => {
  it('keeps the folders, the files passed over with their reasons and the advice', () => {
    expect(missingCore(NEWS)).toEqual({
      name: 'xray',
      advice: 'Put the xray program in /opt/kvq and try again.',
      lookedIn: ['/opt/kvq', '/home/u/.local/share/kvq/cores', '/usr/bin'],
      passedOver: ['/usr/bin/xray: it belongs to another user (uid 65534)'],
    });
  });

  it('is nothing for a start that failed otherwise', () => {
    expect(missingCore(null)).toBeNull();
    expect(missingCore(undefined)).toBeNull();
  });
});

function showDialogs(error: string, news: typeof NEWS | null = NEWS) {
  const model = { coreInstalled: vi.fn(), closeError: vi.fn() };
  const error_ = { text: error, shown: true, missingCore: missingCore(news) };
  const state = { logOutAsked: false, updateAvailable: false, notice: { text: '', shown: false }, error: error_ };
  const root = document.createElement('div');
  document.body.replaceChildren(root);
  const show = () => act(() => render(<HomeDialogs model={model as unknown as HomeModel} state={state as unknown as HomeState} />, root));
  return { model, show };
}

describe('the missing core dialog', () => {
  it('says it in one sentence, offers the core first and keeps the folders under Details', async () => {
    installFakeShell({});
    await showDialogs(PROBLEM).show();
    expect($('.dialog h2').textContent).toBe('KVQ VPN needs the proxy core xray to connect, and it is not on this computer yet.');
    expect(texts('.dialog-buttons button')).toEqual(['Get xray', 'Close']);
    expect(document.activeElement).toBe($('.dialog-buttons .dialog-main'));
    expect($<HTMLDetailsElement>('.dialog details').open).toBe(false);
    expect($('.dialog summary').textContent).toBe('Details');
    expect(texts('.dialog details li')).toEqual([
      '/opt/kvq', '/home/u/.local/share/kvq/cores', '/usr/bin', '/usr/bin/xray: it belongs to another user (uid 65534)',
    ]);
  });

  it('shows the progress in its own line, and a cancel says so there and connects nothing', async () => {
    let finish: (value: unknown) => void = () => {};
    const shell = installFakeShell({ get_core: () => new Promise((resolve) => (finish = resolve)), cancel_core_fetch: true });
    const { model, show } = showDialogs(PROBLEM);
    await show();
    await click('.dialog-main');
    expect($('.dialog-status').textContent).toBe('Looking up the latest release…');
    await act(() => void window.dispatchEvent(new CustomEvent('kvq:core_fetch', {
      detail: { name: 'xray', stage: 'download', received: 1_000_000, total: 2_000_000 },
    })));
    expect($<HTMLProgressElement>('.dialog-status progress').value).toBe(1_000_000);
    expect($('.dialog-status').textContent).toBe('1.0 MB of 2.0 MB');
    expect(texts('.dialog-buttons button')).toEqual(['Cancel']);
    expect(document.activeElement).toBe($('.dialog-buttons .core-cancel'));
    await click('.core-cancel');
    expect(shell.log()).toEqual(['get_core {"name":"xray"}', 'cancel_core_fetch {"name":"xray"}']);
    finish(new Refusal('Getting xray was cancelled; nothing was changed.'));
    await settle();
    expect($('.dialog-status').textContent).toBe('Getting xray was cancelled; nothing was changed.');
    expect($('.dialog-status').nextElementSibling).toBe($('.dialog-buttons'));
    expect(texts('.dialog-buttons button')).toEqual(['Get xray', 'Close']);
    expect(model.coreInstalled).not.toHaveBeenCalled();
    await click('.dialog-buttons button:last-child');
    expect(model.closeError).toHaveBeenCalledOnce();
    expect(model.coreInstalled).not.toHaveBeenCalled();
  });

  it('once the core is installed, hands the connect back to the screen', async () => {
    installFakeShell({ get_core: { name: 'xray', version: 'Xray 25.1.1', in_use: false } });
    const { model, show } = showDialogs(PROBLEM);
    await show();
    await click('.dialog-main');
    expect(model.coreInstalled).toHaveBeenCalledOnce();
  });

  it('leaves any other start failure to the plain dialog', async () => {
    installFakeShell({});
    await showDialogs('The proxy core xray could not be started: denied.', null).show();
    expect(document.querySelector('.dialog-main')).toBeNull();
    expect(texts('.dialog-buttons button')).toEqual(['Close']);
  });
});
