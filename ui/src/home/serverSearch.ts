// The list's search: offered once the list is long, it keeps the servers whose name, host or
// country matches every word typed.
import { countryName, countryOf } from './flags';
import type { Server } from './servers';

/** More servers than this and the list offers its search field. */
export const SEARCH_FROM = 20;

export const searchOffered = (count: number) => count > SEARCH_FROM;

function haystack(server: Server): string {
  const code = countryOf(server);
  const country = code ? `${code} ${countryName(code) ?? ''}` : '';
  return `${server.name} ${server.domain} ${server.server ?? ''} ${country}`.toLocaleLowerCase();
}

export function searchServers(servers: Server[], query: string): Server[] {
  const words = query.toLocaleLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return servers;
  return servers.filter((server) => {
    const text = haystack(server);
    return words.every((word) => text.includes(word));
  });
}
