// A long attachment name cut with an ellipsis in the real window at its smallest size: the kit's
// tooltip gives the whole name on the record's page and in the image preview.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome, seedThroughHost } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
import { gradientPng } from './support/png.mjs';
import { openRealWindow, realWindowMissing, settle } from './support/real-window.mjs';

const LONG = 'quarterly-report-of-the-student-union-activities-autumn-semester-2024-final-version-signed-by-the-dean-of-students-and-the-committee-chair.png';

describe('long attachment names in the real window', { skip: realWindowMissing, timeout: 600_000 }, () => {
  let home;
  let w;

  before(async () => {
    home = makeHome('zk-real-names-');
    await seedThroughHost(home, async (invoke) => {
      const { id } = await invoke('create_item', { input: { ...emptyItem(), category: 'credential', title: '长文件名' } });
      await invoke('add_file', { itemId: id, fileName: LONG, bytes: [...gradientPng(64, 40, [30, 90, 200], [240, 180, 60])] });
      await invoke('add_file', { itemId: id, fileName: 'short.png', bytes: [...gradientPng(64, 40, [30, 90, 200], [240, 180, 60])] });
    });
    w = await openRealWindow({ home, width: 860, height: 600 });
    await (await w.session.waitFor('.card-body')).click();
    await w.session.waitFor('.file-item');
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  // Rests the pointer on the element and resolves to the tooltip's text once it shows, or null
  // when none showed within `wait` ms.
  async function tipOver(css, wait = 20_000) {
    const el = await w.session.find(css);
    const cut = await w.session.execute((e) => e.scrollWidth > e.clientWidth, el);
    await w.session.moveTo(el);
    const text = await w.session
      .waitUntil(() => w.session.execute(() => {
        const tip = document.querySelector('.w-tool-tip');
        return tip && !tip.hidden ? tip.textContent : null;
      }), { timeout: wait, what: 'the tooltip' })
      .catch(() => null);
    return { cut, text };
  }

  it('gives the whole of a cut name on the record\'s page, and no tip for a name that fits', async () => {
    assert.deepEqual(await tipOver('.file-item:first-child .file-name'), { cut: true, text: LONG });
    await settle(w.session);
    await w.shoot('detail-long-name-tip', { mask: ['.detail-updated .detail-value'] });
    await w.session.moveTo({ x: 5, y: 300 });
    // Longer than the tip's delay: a tip that would show has shown by then.
    assert.deepEqual(await tipOver('.file-item:last-child .file-name', 3000), { cut: false, text: null });
  });

  it('gives the whole name in the image preview', async () => {
    await w.session.moveTo({ x: 5, y: 300 });
    await (await w.session.find('.file-item:first-child .file-preview')).click();
    await w.session.waitFor('.preview-mask img.preview-img:not(.preview-img--decoding)');
    assert.deepEqual(await tipOver('.preview-name'), { cut: true, text: LONG });
    await settle(w.session);
    await w.shoot('preview-long-name-tip');
    assert.deepEqual(await w.pageErrors(), []);
  });
});
