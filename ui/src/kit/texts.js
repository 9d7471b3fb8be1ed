import { inject } from 'vue';

// The kit's own control texts (labels of buttons the kit draws itself). Pages bring their own texts;
// only what a control says on its own lives here.
const TABLES = Object.freeze({
  'zh-CN': Object.freeze({
    close: '关闭',
    clear: '清除',
    revealPassword: '显示密码',
    openNavigation: '打开导航',
    closeNavigation: '关闭导航',
    back: '返回',
    settings: '设置',
    loading: '正在加载',
    severityError: '错误',
    severityWarning: '警告',
    severitySuccess: '成功',
    severityInformational: '信息',
  }),
});

const FALLBACK_LOCALE = 'zh-CN';

export const KIT_TEXTS_KEY = Symbol('kit-texts');

/** Builds the plugin that makes the text table of `locale` available to every component. */
export function createKitTexts(locale) {
  const known = Object.hasOwn(TABLES, locale);
  const resolved = known ? locale : FALLBACK_LOCALE;
  const texts = TABLES[resolved];
  return Object.freeze({
    locale: resolved,
    texts,
    install(app) {
      app.provide(KIT_TEXTS_KEY, texts);
    },
  });
}

/** The text table provided by `createKitTexts`; the zh-CN table when none was installed. */
export function useKitTexts() {
  return inject(KIT_TEXTS_KEY, TABLES[FALLBACK_LOCALE]);
}
