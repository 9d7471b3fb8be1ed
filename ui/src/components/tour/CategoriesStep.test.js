import { describe, expect, it } from 'vitest';
import { parse } from '@vue/compiler-sfc';
import postcss from 'postcss';
import tourSource from './CategoriesStep.vue?raw';

describe('WelcomeTour category cards', () => {
  // An animation that keeps its end state after it ran overrides the
  // element's own transform, so the card would never shift on hover.
  it('let the hover shift apply once their entry animation has run', () => {
    const css = parse(tourSource).descriptor.styles.map((st) => st.content).join('\n');
    const rules = {};
    postcss.parse(css).walkRules((rule) => {
      rule.walkDecls((d) => {
        rules[rule.selector] = { ...rules[rule.selector], [d.prop]: d.value };
      });
    });
    expect(rules['.tour-card:hover'].transform).toBe('translateX(4px)');
    const animation = rules['.tour-card'].animation.split(/\s+/);
    expect(animation).toContain('tour-card-in');
    expect(animation).not.toContain('forwards');
    expect(animation).not.toContain('both');
    expect(rules['.tour-card']['animation-fill-mode']).toBeUndefined();
  });
});
