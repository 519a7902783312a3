// The service's addresses are settings of the CMake build. CMake writes them to a JSON file and
// names it in KVQ_SERVICE_ENDPOINTS; a standalone `npm run build` or `npm test` fills the same
// template with the cache defaults, so both ways read one source of truth.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export interface ServiceEndpoints {
  host: string;
  accountPrefix: string;
  versionAddress: string;
  infoEntryDomain: string;
  pages: {
    setupHelp: string;
    trial: string;
    prices: string;
    download: string;
    supportBot: string;
    social: string;
  };
}

const cmakeDir = fileURLToPath(new URL('../../cmake', import.meta.url));

/** Reads `set(NAME "value" CACHE ...)` lines into a map. */
export function cacheDefaults(cmakeText: string): Map<string, string> {
  const defaults = new Map<string, string>();
  for (const match of cmakeText.matchAll(/^set\((KVQ_\w+) "([^"]*)" CACHE /gm)) {
    defaults.set(match[1]!, match[2]!);
  }
  return defaults;
}

/** Fills `@NAME@` placeholders the way CMake's configure_file(@ONLY) does. */
export function fillTemplate(template: string, values: Map<string, string>): string {
  return template.replace(/@(\w+)@/g, (_, name: string) => {
    const value = values.get(name);
    if (value === undefined) throw new Error(`no default for @${name}@ in cmake/service.cmake`);
    return value;
  });
}

export function loadServiceEndpoints(file = process.env.KVQ_SERVICE_ENDPOINTS): ServiceEndpoints {
  if (file) return JSON.parse(readFileSync(file, 'utf8')) as ServiceEndpoints;
  const defaults = cacheDefaults(readFileSync(resolve(cmakeDir, 'service.cmake'), 'utf8'));
  const template = readFileSync(resolve(cmakeDir, 'service_endpoints.json.in'), 'utf8');
  return JSON.parse(fillTemplate(template, defaults)) as ServiceEndpoints;
}
