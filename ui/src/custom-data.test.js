import { describe, expect, it } from 'vitest';
import { parseCustomData, stringifyCustomData } from './custom-data.js';

const plain = (map) => ({ ...map });

describe('parseCustomData', () => {
  it.each([
    ['an empty text', ''],
    ['text that is not JSON', 'not json {'],
    ['a JSON array', '["a","b"]'],
    ['JSON null', 'null'],
    ['a JSON string', '"text"'],
    ['a JSON number', '42'],
    ['no text at all', undefined],
    ['null instead of text', null],
  ])('gives no values for %s', (_, text) => {
    expect(plain(parseCustomData(text))).toEqual({});
  });

  it('reads every member of an object as text', () => {
    const values = parseCustomData('{"a":"x","n":12.5,"i":7,"t":true,"z":null,"o":{"k":1},"l":[1]}');
    expect(plain(values)).toEqual({ a: 'x', n: '12.5', i: '7', t: 'true', z: '', o: '{"k":1}', l: '[1]' });
  });

  it('keeps a key named __proto__ as an ordinary key', () => {
    const values = parseCustomData('{"__proto__":"p","b":"q"}');
    expect(Object.keys(values)).toEqual(['__proto__', 'b']);
    expect(values.__proto__).toBe('p');
    expect(stringifyCustomData(values)).toBe('{"__proto__":"p","b":"q"}');
  });
});

describe('stringifyCustomData', () => {
  it('writes compact JSON in the map order', () => {
    const values = parseCustomData('{"z_1":"1","a_2":"2"}');
    values.m_3 = '';
    expect(stringifyCustomData(values)).toBe('{"z_1":"1","a_2":"2","m_3":""}');
  });

  it('round-trips texts with quotes, line breaks and non-ASCII characters', () => {
    const text = stringifyCustomData({ k: '他说"好"\n第二行\\' });
    expect(plain(parseCustomData(text))).toEqual({ k: '他说"好"\n第二行\\' });
  });
});
