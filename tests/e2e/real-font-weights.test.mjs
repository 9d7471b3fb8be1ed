// Text at weight 600 in the real window is drawn with a face of its own weight, Latin and Chinese
// alike: the lock screen's title and the about page's credits. Each is compared with the same text at
// 400 and 700 in the same place; a regular face (no semibold installed) draws 600 as wide and as
// light as 400, a regular face made bold by WebKit draws it wider than the bold face.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { makeHome, seedThroughHost } from './support/host.mjs';
import { pageHelpers } from './support/page.mjs';
import { openRealWindow, realWindowMissing, settle } from './support/real-window.mjs';
import { decodePng } from './support/screenshots.mjs';

const PASSWORD = 'weights-1';

describe('text at weight 600 in the real window', { skip: realWindowMissing, timeout: 300_000 }, () => {
  let home;
  let w;
  let p;

  before(async () => {
    home = makeHome('zk-real-weights-');
    await seedThroughHost(home, (invoke) => invoke('set_password', { password: PASSWORD }));
    w = await openRealWindow({ home });
    p = pageHelpers(w.session);
  });

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  // The text of the element drawn at each weight, in its own font and size, on the page's own
  // background: its width and its ink (how much darker than the background it is, summed).
  async function atWeights(css, text) {
    const el = await p.text(text, { css });
    assert.equal(await w.session.execute((e) => getComputedStyle(e).fontWeight, el), '600');
    const spans = await w.session.execute(
      (e, t) => {
        const style = getComputedStyle(e);
        const box = document.createElement('div');
        box.id = 'zk-test-weights';
        box.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;padding:8px;background:#fff;color:#000';
        for (const weight of [400, 600, 700]) {
          const span = document.createElement('span');
          span.textContent = t;
          span.style.cssText = `display:block;width:max-content;white-space:nowrap;font-family:${style.fontFamily};font-size:${style.fontSize};font-weight:${weight}`;
          box.append(span);
        }
        document.body.append(box);
        return [...box.children];
      },
      el,
      text,
    );
    await settle(w.session);
    const drawn = {};
    try {
      for (const [i, weight] of [400, 600, 700].entries()) {
        const width = await w.session.execute((s) => s.getBoundingClientRect().width, spans[i]);
        const { pixels } = decodePng(await spans[i].screenshot());
        let ink = 0;
        for (let at = 0; at < pixels.length; at += 4) ink += 255 - Math.min(pixels[at], pixels[at + 1], pixels[at + 2]);
        drawn[weight] = { width, ink };
      }
    } finally {
      await w.session.execute(() => document.getElementById('zk-test-weights')?.remove());
    }
    return drawn;
  }

  // Latin letters differ in width from face to face; Chinese ones are all one em wide, so only
  // their ink tells the faces apart.
  function assertOwnFace({ 400: regular, 600: semibold, 700: bold }, { widths }) {
    const seen = JSON.stringify({ regular, semibold, bold });
    assert.ok(semibold.ink > regular.ink * 1.05, `600 is darker than 400: ${seen}`);
    if (widths) {
      assert.ok(semibold.width > regular.width, `600 is wider than 400: ${seen}`);
      assert.ok(semibold.width < bold.width, `600 is narrower than 700: ${seen}`);
      assert.ok(semibold.ink < bold.ink * 0.97, `600 is lighter than 700: ${seen}`);
    }
  }

  it('draws the lock screen\'s Latin title with a semibold face', async () => {
    assertOwnFace(await atWeights('.auth-title', 'Kestrova Zandell'), { widths: true });
  });

  it('draws the about page\'s credits with faces of their weight, Latin and Chinese', async () => {
    await w.session.execute(() => document.querySelector('.auth-password input, input[type="password"]').focus());
    await w.session.typeKeys(PASSWORD);
    await (await p.button('进入')).click();
    await (await w.session.waitFor('button[data-tag="about"]')).click();
    assertOwnFace(await atWeights('.about-card-title', 'WebKitGTK'), { widths: true });
    assertOwnFace(await atWeights('.about-section-title', '鸣谢'), { widths: false });
  });
});
