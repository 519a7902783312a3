// The whole page at the home screen on the fake shell, and the back end's "connection" news
// given to it as the bridge gives it.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { App } from '../src/app';
import type { Server } from '../src/home/servers';
import { installFakeShell } from './bridge';

/** Shows the home screen on a back end that lists `servers` and connects to them. */
export async function openHome(servers: Server[]) {
  installFakeShell({ get_servers: servers, test_servers: servers, start: true, is_supported: true });
  history.replaceState(null, '', '/home');
  const root = document.createElement('div');
  document.body.replaceChildren(root);
  await act(() => render(<App />, root));
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

export const connectionNews = (detail: object) =>
  act(() => void window.dispatchEvent(new CustomEvent('kvq:connection', { detail })));
