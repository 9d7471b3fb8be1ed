// The keyboard after the mouse, in the window as a person starts it (no --automation, no WebDriver): real
// X presses of the mouse and real X keys. What the keys did is read from the window's pixels (a focus ring
// drawn where there was none) and from the data they made, since nothing can look inside the page.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { makeHome, seedThroughHost, startHost } from './support/host.mjs';
import { emptyItem } from '../../ui/src/categories.js';
import { openPlainWindow } from './support/plain-window.mjs';
import { realWindowMissing } from './support/real-window.mjs';
import { REAL_SCREENSHOTS } from './support/screenshots.mjs';

// The focus is drawn in these colours: the ring (black at 90 % on light, white on dark) and the accent
// line under a text box being typed in.
const FOCUS_COLOURS = {
  light: [
    [26, 26, 26],
    [0, 103, 192],
  ],
  dark: [
    [255, 255, 255],
    [76, 194, 255],
  ],
};

// The longest horizontal run of pixels that turned into a focus colour from `before` to `now`: the edge of
// a ring (or a text box's line) newly drawn. Text that is already there never counts, nor does a glyph's
// stroke, far shorter than the edge of the smallest control.
function newFocusEdge(before, now, scheme) {
  const colours = FOCUS_COLOURS[scheme];
  const near = (px, c) => Math.abs(px[0] - c[0]) <= 40 && Math.abs(px[1] - c[1]) <= 40 && Math.abs(px[2] - c[2]) <= 40;
  let best = { length: 0, x: 0, y: 0 };
  for (let y = 0; y < now.height; y += 1) {
    let run = 0;
    for (let x = 0; x < now.width; x += 1) {
      const at = (y * now.width + x) * 3;
      const px = [now.rgb[at], now.rgb[at + 1], now.rgb[at + 2]];
      const was = [before.rgb[at], before.rgb[at + 1], before.rgb[at + 2]];
      const turned = colours.some((c) => near(px, c) && !near(was, c));
      run = turned ? run + 1 : 0;
      if (run > best.length) best = { length: run, x: x - run + 1, y };
    }
  }
  return best;
}

// The longest run of a focus colour inside `rect` ([x, y, width, height]) of one picture.
function focusEdgeIn(frame, [x0, y0, w, h], scheme) {
  const colours = FOCUS_COLOURS[scheme];
  const near = (at, c) => Math.abs(frame.rgb[at] - c[0]) <= 40 && Math.abs(frame.rgb[at + 1] - c[1]) <= 40 && Math.abs(frame.rgb[at + 2] - c[2]) <= 40;
  let best = 0;
  for (let y = y0; y < y0 + h; y += 1) {
    let run = 0;
    for (let x = x0; x < x0 + w; x += 1) {
      const at = (y * frame.width + x) * 3;
      run = colours.some((c) => near(at, c)) ? run + 1 : 0;
      best = Math.max(best, run);
    }
  }
  return best;
}

// A control's edge, at the least: the smallest focusable thing is the 32 px square of a small button.
const EDGE = 24;

// Where things are in the 1120×760 window the program opens with (the pane is open at that width).
const AT = {
  skip: [988, 727],
  certificates: [75, 138],
  certificatesRow: [4, 120, 312, 36],
  settings: [62, 698],
  about: [62, 736],
  add: [1062, 73],
  save: [1049, 73],
  newPassword: [712, 324],
  setPassword: [410, 414],
  tourSetPassword: [344, 483],
};

const PASSWORD = 'After-mouse 5';

describe('the keyboard after the mouse in the plain window', { skip: realWindowMissing, timeout: 900_000 }, () => {
  const homes = [];
  after(() => homes.forEach((h) => h.remove()));
  const shots = join(REAL_SCREENSHOTS, 'keyboard-after-mouse');
  mkdirSync(shots, { recursive: true });

  // A window on a fresh home (the tour shows) seeded by `fill`; closed whatever the test does.
  async function inWindow({ scheme = 'light', fill = null }, body) {
    const home = makeHome('zk-plain-mouse-');
    homes.push(home);
    if (fill) await seedThroughHost(home, fill);
    const w = await openPlainWindow({ home, scheme });
    try {
      await body(w, home);
    } finally {
      await w.close();
    }
    return home;
  }

  async function skipTourWithMouse(w) {
    await w.click(...AT.skip);
    await w.still();
  }

  const certificates = async (invoke) => {
    for (let i = 1; i <= 3; i += 1) await invoke('create_item', { input: { ...emptyItem(), category: 'certificate', title: `证书 ${i}` } });
  };

  for (const scheme of ['light', 'dark']) {
    it(`shows the focus on every Tab stop after the tour was skipped and a category chosen with the mouse (${scheme})`, async () => {
      await inWindow({ scheme, fill: certificates }, async (w) => {
        // The tour's first step: Shift+Tab from 下一步 to 跳过, and from 跳过 round to 下一步, a ring each time.
        const missed = { tour: [], list: [], about: [] };
        let last = await w.frame();
        for (const n of [1, 2]) {
          await w.keys('shift+Tab');
          await w.still();
          const now = await w.frame();
          await w.shot(join(shots, `${scheme}-tour-${n}.png`));
          if (newFocusEdge(last, now, scheme).length < EDGE) missed.tour.push(n);
          last = now;
        }
        await skipTourWithMouse(w);
        await w.click(...AT.certificates);
        await w.still();
        last = await w.frame();
        await w.shot(join(shots, `${scheme}-clicked.png`));
        assert.ok(focusEdgeIn(last, AT.certificatesRow, scheme) < EDGE, 'the entry clicked shows no ring');
        const tabs = async (page, count) => {
          for (let n = 1; n <= count; n += 1) {
            await w.keys('Tab');
            await w.still();
            const now = await w.frame();
            await w.shot(join(shots, `${scheme}-${page}-tab-${String(n).padStart(2, '0')}.png`));
            if (newFocusEdge(last, now, scheme).length < EDGE) missed[page].push(n);
            last = now;
          }
        };
        // 新增, the search box, each card and its buttons, round to the pane's toggle, its entries, 新增.
        await tabs('list', 14);
        // The about page's credits, 问题反馈, and round to the pane.
        await w.click(...AT.about);
        await w.still();
        last = await w.frame();
        await tabs('about', 8);
        assert.deepEqual(missed, { tour: [], list: [], about: [] }, `presses that showed no focus (pictures in ${shots})`);
      });
    });
  }

  it('keeps the record form open on Enter in its name box: Enter moves on, only 保存 saves', async () => {
    const home = await inWindow({ fill: certificates }, async (w) => {
      await skipTourWithMouse(w);
      await w.click(...AT.certificates);
      await w.still();
      await w.click(...AT.add);
      await w.still();
      // The caret is in 证书名称; Enter there goes on to 颁奖单位.
      await w.type('Enter test');
      await w.keys('Return');
      await w.still();
      await w.shot(join(shots, 'form-after-enter.png'));
      await w.type('Issuer');
      // Back past the name box to 保存.
      await w.keys('shift+Tab', 'shift+Tab');
      await w.press('Return');
    });
    const saved = (await listed(home, 'certificate')).filter((i) => i.title === 'Enter test');
    assert.deepEqual(saved.map((i) => i.issuer), ['Issuer']);
  });

  it('puts the caret in the empty name box after "请填写名称"', async () => {
    const home = await inWindow({ fill: certificates }, async (w) => {
      await skipTourWithMouse(w);
      await w.click(...AT.certificates);
      await w.still();
      await w.click(...AT.add);
      await w.still();
      await w.click(...AT.save);
      await w.still();
      await w.shot(join(shots, 'form-name-missing.png'));
      // 确定 has the focus in the notice; then typing goes into the name box, and Shift+Tab reaches 保存.
      await w.press('Return');
      await w.type('Named later');
      await w.keys('shift+Tab');
      await w.press('Return');
    });
    assert.deepEqual((await listed(home, 'certificate')).filter((i) => i.title === 'Named later').length, 1);
  });

  it('gives the focus back to the entry whose editor was cancelled', async () => {
    const home = await inWindow({
      fill: async (invoke) => {
        for (const label of ['学号', '导师']) await invoke('save_custom_field', { def: { category: 'credential', field_key: `k_${label}`, label, field_type: 'text' } });
      },
    }, async (w) => {
      await skipTourWithMouse(w);
      await w.click(...AT.settings);
      await w.still();
      // From the new-password box: 确认密码, 设置密码, the category, 添加字段, then 编辑 of 学号.
      await w.click(...AT.newPassword);
      await w.keys('Tab', 'Tab', 'Tab', 'Tab', 'Tab');
      await w.press('Return');
      // In the editor: its name box, the type, then 取消.
      await w.keys('Tab', 'Tab');
      await w.press('Return');
      await w.shot(join(shots, 'field-editor-cancelled.png'));
      // 编辑 of 学号 again: its editor opens with the caret in the name; Enter there saves.
      await w.press('Return');
      await w.keys('End');
      await w.type('2');
      await w.press('Return');
    });
    assert.deepEqual((await fields(home)).map((d) => d.label), ['学号2', '导师']);
  });

  it('puts the focus on 设置密码 after "已取消保存恢复文件…", in the tour and in 设置', async () => {
    const keys = join(REAL_SCREENSHOTS, 'keyboard-after-mouse');
    // The saves go where an earlier run saved them: the chooser would stop to ask about replacing.
    for (const name of ['tour-after-undo.key', 'settings-after-undo.key']) rmSync(join(keys, name), { force: true });
    // The tour: 下一步 twice by keys, the two boxes, then a press of the mouse on 设置密码; the file is refused.
    const tourHome = await inWindow({}, async (w) => {
      await w.press('Return');
      await w.press('Return');
      await w.type(PASSWORD);
      await w.keys('Tab');
      await w.type(PASSWORD);
      await w.click(...AT.tourSetPassword);
      await w.chooser(null);
      await w.still();
      await w.shot(join(shots, 'tour-undone.png'));
      // 确定 closes the notice; the next Enter presses 设置密码 again, and this time the file is saved.
      await w.press('Return');
      await w.shot(join(shots, 'tour-undone-closed.png'));
      await w.keys('Return');
      await w.chooser(join(keys, 'tour-after-undo.key'));
      await w.still();
    });
    assert.deepEqual(await authState(tourHome), { hasPassword: true, verified: true });

    // 设置: the boxes filled, then a press of the mouse on 设置密码.
    const settingsHome = await inWindow({}, async (w) => {
      await skipTourWithMouse(w);
      await w.click(...AT.settings);
      await w.still();
      await w.click(...AT.newPassword);
      await w.type(PASSWORD);
      await w.keys('Tab');
      await w.type(PASSWORD);
      await w.click(...AT.setPassword);
      await w.chooser(null);
      await w.still();
      await w.press('Return');
      await w.shot(join(shots, 'settings-undone-closed.png'));
      await w.keys('Return');
      await w.chooser(join(keys, 'settings-after-undo.key'));
      await w.still();
    });
    assert.deepEqual(await authState(settingsHome), { hasPassword: true, verified: true });
  });
});

async function withHost(home, body) {
  const host = await startHost(home);
  try {
    return await body(host);
  } finally {
    await host.stop();
  }
}

// A home without a password: the data opens as the program opens it.
async function opened(host, cmd, args) {
  await host.invoke('open_vault');
  return (await host.invoke(cmd, args)).value;
}
const listed = (home, category) => withHost(home, (host) => opened(host, 'list_items', { category, search: null }));
const fields = (home) => withHost(home, (host) => opened(host, 'list_custom_fields', { category: 'credential' }));

const authState = (home) =>
  withHost(home, async (host) => {
    const state = await host.invoke('get_auth_state');
    const reply = await host.invoke('verify_password', { password: PASSWORD });
    return { hasPassword: state.value.has_password, verified: reply.status === 200 };
  });
