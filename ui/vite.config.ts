/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import { loadServiceEndpoints } from './build-support/service-endpoints.ts';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  define: { __KVQ_SERVICE__: JSON.stringify(loadServiceEndpoints()) },
  build: {
    // One script and one style sheet; fonts stay files, since the page's policy allows no
    // data: fonts.
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    emptyOutDir: true,
  },
  test: {
    include: ['tests/**/*.test.{ts,tsx}'],
  },
});
