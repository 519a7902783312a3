import type { Server } from '../src/home/servers';

export const INFO_DOMAIN = 'info.example.com';

export function server(id: number, name: string, speed = 0, domain = `s${id}.example.net`): Server {
  return { id, name, domain, port: 443, speed, is_running: false, country_code: name.slice(0, 2) };
}

export const infoEntry = (name: string, id = 9) => server(id, name, 0, INFO_DOMAIN);
