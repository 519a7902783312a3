// A home screen model on a fake back end, shown and connected as the tests need it.
import { vi } from 'vitest';
import { HomeModel } from '../src/home/homeModel';
import { AUTO_SELECT_LABEL, type Server } from '../src/home/servers';
import { fakeBackEnd } from './backEnd';
import { connection, INFO_DOMAIN, infoEntry, server } from './fixtures';

export const de = server(0, 'DE Frankfurt', 0, 'de.example.net');
export const nl = server(2, 'NL Amsterdam', 0, 'nl.example.net');
export const autobahn = server(3, 'Autobahn DE', 0, 'autobahn.example.net');
export const listed = [de, infoEntry('Expires 01.01.2027', 1), nl, autobahn];
export const tested = [{ ...nl, speed: 90 }, { ...de, speed: 300 }, { ...infoEntry('Expires 01.01.2027', 1), speed: -1 }, autobahn];
export const autoRow = { label: AUTO_SELECT_LABEL, server: null };
export const pickOf = (picked: Server) => ({ label: picked.name, server: picked });

export function setUp(answers: Record<string, unknown> = {}) {
  const backEnd = fakeBackEnd({
    get_new: false,
    check_auto_support: false,
    get_connection: connection(),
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

export async function shown(answers: Record<string, unknown> = {}) {
  const setup = setUp(answers);
  await setup.model.show();
  setup.reset();
  return setup;
}

/** A shown screen connected to `picked` by a pick; the calls so far are forgotten. */
export async function connectedTo(picked: Server, answers: Record<string, unknown> = {}) {
  const setup = await shown(answers);
  await setup.model.pick(pickOf(picked));
  setup.reset();
  return setup;
}

