// A start that fails in the real window: with the database file damaged and no password set,
// nothing on the lock screen can succeed, and the screen says why with the back end's text.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeHome } from './support/host.mjs';
import { pageHelpers } from './support/page.mjs';
import { openRealWindow, realWindowMissing } from './support/real-window.mjs';

describe('a failing start in the real window', { skip: realWindowMissing, timeout: 300_000 }, () => {
  let home;
  let w;

  before(async () => {
    home = makeHome('zk-real-start-');
    // A first start makes the data folder; then its database is overwritten with noise.
    w = await openRealWindow({ home });
    await w.session.waitFor('.page-title', { text: '证件材料' });
    assert.equal(await w.close(), 0);
    w = null;
    const data = home.env.XDG_DATA_HOME;
    const folder = readdirSync(data).find((name) => existsSync(join(data, name, 'zandell.db')));
    assert.ok(folder, 'the data folder with its database');
    writeFileSync(join(data, folder, 'zandell.db'), Buffer.alloc(8192, 0x5a));
  });

  afterEach(() => w?.assertScreenshots());

  after(async () => {
    await w?.close().catch(() => {});
    home?.remove();
  });

  it('shows the failure on the lock screen', async () => {
    w = await openRealWindow({ home });
    const p = pageHelpers(w.session);
    const bar = await w.session.waitFor('.auth-start-error', { timeout: 30_000 });
    const text = await bar.text();
    assert.match(text, /应用启动失败/);
    assert.match(text, /请关闭应用后重新打开。/);
    const message = (await (await w.session.find('.auth-start-error .w-info-bar__message')).text()).trim();
    assert.ok(message.length > 0);
    await w.shoot('lock-screen-start-failed', { blur: true });
    // Nothing leads past it: a password is refused as before.
    await p.fill(await p.byPlaceholder('请输入密码'), 'anything');
    await (await p.button('进入')).click();
    await p.closeDialog('无法进入');
    assert.equal(await p.count('.auth-start-error'), 1);
  });
});
