import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import WTextBox from './WTextBox.vue';

describe('WTextBox clear button', () => {
  it.each([
    [{ clearButton: true, modelValue: 'abc' }, true],
    [{ clearButton: true, modelValue: '' }, false],
    [{ clearButton: false, modelValue: 'abc' }, false],
    [{ clearButton: true, modelValue: 'abc', multiline: true }, false],
    [{ clearButton: true, modelValue: 'abc', disabled: true }, false],
  ])('with %j the clear button shown is %s', (props, shown) => {
    const wrapper = mount(WTextBox, { props });
    expect(wrapper.find('.w-text-box__clear').exists()).toBe(shown);
  });

  it('empties the box and says so', async () => {
    const wrapper = mount(WTextBox, { props: { clearButton: true, modelValue: 'abc' } });
    await wrapper.find('.w-text-box__clear').trigger('click');
    expect(wrapper.emitted('update:modelValue')).toEqual([['']]);
    expect(wrapper.emitted('clear')).toHaveLength(1);
  });

  it('reports every input', async () => {
    const wrapper = mount(WTextBox, { props: { modelValue: '' } });
    await wrapper.find('input').setValue('a');
    await wrapper.find('input').setValue('ab');
    expect(wrapper.emitted('update:modelValue')).toEqual([['a'], ['ab']]);
  });
});
