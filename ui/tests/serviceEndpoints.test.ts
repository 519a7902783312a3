import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { cmakeSettings, fillTemplate, loadServiceEndpoints } from '../build-support/service-endpoints';

describe('service addresses for the build', () => {
  it('without a generated file, are the CMake settings put into the same template', () => {
    const endpoints = loadServiceEndpoints('');
    expect(endpoints.programVersion).toMatch(/^\d+\.\d+\.\d+$/);
    expect(endpoints.accountPrefix).toBe(`https://${endpoints.host}/account/`);
    expect(endpoints.host).toBe('example.com');
    expect(endpoints.infoEntryDomain).toBe('info.example.com');
    expect(Object.values(endpoints.pages).every((page) => page.startsWith('https://'))).toBe(true);
  });

  it('come from the file CMake generated when it is named', () => {
    const folder = mkdtempSync(join(tmpdir(), 'kvq-endpoints-'));
    const file = join(folder, 'service_endpoints.json');
    writeFileSync(file, JSON.stringify({ host: 'kvq.localhost', accountPrefix: 'https://kvq.localhost/account/' }));
    expect(loadServiceEndpoints(file).accountPrefix).toBe('https://kvq.localhost/account/');
    rmSync(folder, { recursive: true });
  });

  it('refuse a template placeholder that has no default', () => {
    const defaults = cmakeSettings('set(KVQ_A "a value" CACHE STRING "doc")\nset(OTHER "x")\nset(KVQ_C "c")\n');
    expect([...defaults]).toEqual([['KVQ_A', 'a value'], ['KVQ_C', 'c']]);
    expect(fillTemplate('@KVQ_A@/x', defaults)).toBe('a value/x');
    expect(() => fillTemplate('@KVQ_B@', defaults)).toThrow('KVQ_B');
  });
});
