// A glyph is given either as the character itself or as its code point in hex ("E713").
const HEX_CODE_POINT = /^[0-9A-Fa-f]{4,6}$/;

export function glyphText(glyph) {
  if (typeof glyph === 'number') return String.fromCodePoint(glyph);
  if (typeof glyph !== 'string' || glyph === '') return '';
  if (HEX_CODE_POINT.test(glyph)) return String.fromCodePoint(parseInt(glyph, 16));
  return glyph;
}

/** Glyphs the kit's own controls draw (code points of the system icon font). */
export const KIT_GLYPHS = Object.freeze({
  globalNav: '\uE700',
  back: '\uE72B',
  chevronDown: '\uE70D',
  reveal: '\uE7B3',
  clear: '\uE894',
  cancel: '\uE711',
  checkMark: '\uE73E',
  settings: '\uE713',
  statusError: '\uEA39',
  warning: '\uE7BA',
  info: '\uE946',
});
