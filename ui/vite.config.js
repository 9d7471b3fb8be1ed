import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import iconFont from './tools/vite-plugin-icon-font.js';
import { projectVersion } from './tools/project-version.js';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  plugins: [vue(), iconFont()],
  define: { __ZANDELL_VERSION__: JSON.stringify(projectVersion()) },
  build: {
    outDir: fileURLToPath(new URL('../build/ui-dist', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 1024 * 1024,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'happy-dom',
    // The shell's bridge scripts are plain scripts beside the C++ that embeds them.
    include: ['src/**/*.test.js', 'tools/**/*.test.js', '../src/shell/bridge/scripts/*.test.js'],
    passWithNoTests: true,
  },
});
