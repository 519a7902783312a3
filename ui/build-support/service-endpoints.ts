// The service's addresses and the program's version are settings of the CMake build. CMake writes
// them to a JSON file and names it in KVQ_SERVICE_ENDPOINTS; a standalone `npm run build` or
// `npm test` fills the same template with the values cmake/ sets, so both ways read one source of
// truth.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export interface ServiceEndpoints {
  /** The program's version (cmake/version.cmake), shown on the Info tab. */
  programVersion: string;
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
const SETTINGS_FILES = ['version.cmake', 'service.cmake'];

/** Reads `set(KVQ_NAME "value")` and `set(KVQ_NAME "value" CACHE ...)` lines into a map. */
export function cmakeSettings(cmakeText: string): Map<string, string> {
  const defaults = new Map<string, string>();
  for (const match of cmakeText.matchAll(/^set\((KVQ_\w+) "([^"]*)"[ )]/gm)) {
    defaults.set(match[1]!, match[2]!);
  }
  return defaults;
}

/** Fills `@NAME@` placeholders the way CMake's configure_file(@ONLY) does. */
export function fillTemplate(template: string, values: Map<string, string>): string {
  return template.replace(/@(\w+)@/g, (_, name: string) => {
    const value = values.get(name);
    if (value === undefined) throw new Error(`no value for @${name}@ in cmake/`);
    return value;
  });
}

export function loadServiceEndpoints(file = process.env.KVQ_SERVICE_ENDPOINTS): ServiceEndpoints {
  if (file) return JSON.parse(readFileSync(file, 'utf8')) as ServiceEndpoints;
  const cmakeText = SETTINGS_FILES.map((name) => readFileSync(resolve(cmakeDir, name), 'utf8')).join('\n');
  const defaults = cmakeSettings(cmakeText);
  const template = readFileSync(resolve(cmakeDir, 'service_endpoints.json.in'), 'utf8');
  return JSON.parse(fillTemplate(template, defaults)) as ServiceEndpoints;
}
