// Builds the UI the way CMake does and checks what the shell will serve: one page, one script,
// one style sheet, the picture, the fonts, and nothing that reaches beyond our own scheme.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const endpoints = {
  programVersion: '9.8.7',
  host: 'kvq.localhost',
  accountPrefix: 'https://kvq.localhost/account/',
  versionAddress: 'https://kvq.localhost/info/desktop_version',
  infoEntryDomain: 'info.kvq.localhost',
  pages: {
    setupHelp: 'https://kvq.localhost/help',
    trial: 'https://kvq.localhost/trial',
    prices: 'https://kvq.localhost/prices',
    download: 'https://kvq.localhost/download',
    supportBot: 'https://messenger.localhost/bot',
    social: 'https://social.localhost/kvq',
  },
};
// Namespace names in the DOM library's code, never fetched.
const NAMESPACES = [
  'http://www.w3.org/2000/svg',
  'http://www.w3.org/1999/xlink',
  'http://www.w3.org/1999/xhtml',
  'http://www.w3.org/1998/Math/MathML',
];

const files = (folder: string): string[] =>
  readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(folder, join(entry.parentPath, entry.name)))
    .sort();

let folder = '';
let outDir = '';
let output: string[] = [];
const read = (file: string) => readFileSync(join(outDir, file), 'utf8');
const only = (pattern: RegExp) => output.filter((file) => pattern.test(file));

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'kvq-ui-build-'));
  outDir = join(folder, 'dist');
  const endpointsFile = join(folder, 'service_endpoints.json');
  writeFileSync(endpointsFile, JSON.stringify(endpoints));
  process.env.KVQ_SERVICE_ENDPOINTS = endpointsFile;
  try {
    await build({ root: fileURLToPath(new URL('..', import.meta.url)), logLevel: 'silent', build: { outDir } });
  } finally {
    delete process.env.KVQ_SERVICE_ENDPOINTS;
  }
  output = files(outDir);
}, 60_000);

afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe('built UI', () => {
  it('holds the page, one script, one style sheet, the picture and the woff2 fonts only', () => {
    expect(only(/\.js$/)).toHaveLength(1);
    expect(only(/\.css$/)).toHaveLength(1);
    const fonts = only(/\.woff2$/).map((file) => file.replace(/^assets\/|-[\w-]{8}\.woff2$/g, ''));
    expect(fonts.sort()).toEqual([
      'inter-cyrillic-400-normal', 'inter-cyrillic-500-normal', 'inter-cyrillic-700-normal',
      'inter-latin-400-normal', 'inter-latin-500-normal', 'inter-latin-700-normal',
      'raleway-latin-300-normal', 'raleway-latin-400-normal', 'raleway-latin-500-normal', 'raleway-latin-600-normal',
    ]);
    expect(output.filter((file) => !/\.(js|css|woff2)$/.test(file))).toEqual(['index.html', 'shanghai.png']);
  });

  it('has a page the content policy allows: no inline script or style, one root', () => {
    const page = read('index.html');
    expect(page).toContain('<meta name="viewport" content="width=device-width, initial-scale=1" />');
    expect(page).toContain('<title>KVQ VPN</title>');
    expect(page.match(/<div id="root"><\/div>/g)).toHaveLength(1);
    expect(page).not.toMatch(/<script(?![^>]*\ssrc=)[^>]*>/);
    expect(page).not.toMatch(/\sstyle=/);
    expect(page).not.toMatch(/(src|href)="(?!\/)/);
  });

  it('reaches no other host: the only addresses are the service pages it links to', () => {
    const script = read(only(/\.js$/)[0]!);
    const style = read(only(/\.css$/)[0]!);
    expect(style).not.toMatch(/url\((?!["']?\/)/);
    expect(style).not.toMatch(/@import/);
    // Bare schemes (the subscription rule's) name no host.
    const addresses = new Set(script.match(/https?:\/\/[^\s"'`)]+/g));
    const allowed = new Set([...Object.values(endpoints.pages), endpoints.accountPrefix, endpoints.versionAddress, ...NAMESPACES]);
    expect([...addresses].filter((address) => !allowed.has(address))).toEqual([]);
    expect(script).toContain(endpoints.accountPrefix);
    expect(script).not.toMatch(/\beval\(|new Function\(/);
  });

  it('shows the version this build was given', () => {
    expect(read(only(/\.js$/)[0]!)).toContain(`"${endpoints.programVersion}"`);
  });

  it('keeps the script and style sheet well under 40 KB gzip', () => {
    const bytes = gzipSync(read(only(/\.js$/)[0]!)).length + gzipSync(read(only(/\.css$/)[0]!)).length;
    console.info(`UI script + style sheet: ${(bytes / 1024).toFixed(1)} KB gzip`);
    expect(bytes).toBeLessThan(40 * 1024);
  });
});
