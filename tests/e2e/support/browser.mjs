// Debian's Chromium driven by playwright-core, with a fresh profile per
// browser so no state leaks between tests.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { SCREENSHOTS } from './host.mjs';

export const CHROMIUM = '/usr/bin/chromium';
export const WINDOW = { width: 1120, height: 760 };

const ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'zk-chromium-'));
  // Playwright passes the profile folder itself as --user-data-dir.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ARGS,
    viewport: WINDOW,
    locale: 'zh-CN',
  });
  const errors = [];
  const watch = (page) => {
    page.on('pageerror', (e) => errors.push(String(e)));
    return page;
  };
  return {
    context,
    errors,
    async newPage() {
      return watch(await context.newPage());
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Light and dark screenshots of what the page shows now.
export async function screenshotBoth(page, name) {
  mkdirSync(SCREENSHOTS, { recursive: true });
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    // Let colour transitions finish before the picture.
    await page.waitForTimeout(350);
    await page.screenshot({ path: join(SCREENSHOTS, `${name}-${colorScheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}
