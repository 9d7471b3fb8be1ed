import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import About from './About.vue';
import { WButton } from '../kit/index.js';
import { installBridge, reject, removeBridge } from './testing/mock-bridge.js';

afterEach(removeBridge);

const OPEN = 'plugin:shell|open';

function mountAbout(openHandler = () => null) {
  const bridge = installBridge({ [OPEN]: openHandler });
  const wrapper = mount(About, { attachTo: document.body });
  return { bridge, wrapper, cards: () => wrapper.findAll('.about-card') };
}

describe('About', () => {
  it('shows the name, the version and the five credits in order', () => {
    const { wrapper, cards } = mountAbout();
    expect(wrapper.find('.about-name').text()).toBe('Kestrova Zandell');
    expect(wrapper.find('.about-version').text()).toBe('v1.0.0');
    expect(cards().map((c) => c.find('.about-card-title').text())).toEqual([
      'Fluent UI System Icons',
      'WebKitGTK',
      'SQLCipher',
      'Vue.js',
      'Argon2',
    ]);
    expect(cards().map((c) => c.find('.about-card-subtitle').text()).slice(1)).toEqual([
      '轻量跨平台桌面应用框架',
      'SQLite 数据库加密扩展',
      '渐进式 JavaScript 框架',
      '密码哈希竞赛获胜算法',
    ]);
    wrapper.unmount();
  });

  it('opens each card its own link through the shell, from any part of the card', async () => {
    const { bridge, wrapper, cards } = mountAbout();
    const parts = ['.about-card-title', '.about-card-subtitle', null, '.about-card-title', '.about-card-subtitle'];
    for (const [i, part] of parts.entries()) {
      const card = cards()[i];
      await (part ? card.find(part) : card).trigger('click');
    }
    const sent = bridge.argsOf(OPEN);
    expect(sent).toEqual(cards().map((c) => ({ path: c.attributes('href') })));
    expect(new Set(sent.map((a) => a.path)).size).toBe(5);
    for (const { path } of sent) expect(path).toMatch(/^https:\/\//);
    expect(bridge.commands()).toEqual(Array(5).fill(OPEN));
    wrapper.unmount();
  });

  it('opens the feedback form from the accent button and ignores a refused open', async () => {
    const { bridge, wrapper } = mountAbout(reject('not allowed'));
    const feedback = wrapper.findAllComponents(WButton).find((b) => b.text() === '问题反馈');
    expect(feedback.props('variant')).toBe('accent');
    const before = wrapper.html();
    await feedback.trigger('click');
    await flushPromises();
    expect(bridge.argsOf(OPEN)).toHaveLength(1);
    expect(bridge.argsOf(OPEN)[0].path).toMatch(/^https:\/\//);
    expect(wrapper.html()).toBe(before);
    wrapper.unmount();
  });
});
