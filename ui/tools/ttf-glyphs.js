// Reads which code points a TrueType font maps to a glyph with an outline. Used to check the built
// icon font: a code point that maps to nothing, or to an empty glyph, would draw as a blank box.

function tableDirectory(buf) {
  const numTables = buf.readUInt16BE(4);
  const tables = new Map();
  for (let i = 0; i < numTables; i += 1) {
    const at = 12 + i * 16;
    tables.set(buf.toString('latin1', at, at + 4), {
      offset: buf.readUInt32BE(at + 8),
      length: buf.readUInt32BE(at + 12),
    });
  }
  return tables;
}

function requireTable(tables, tag) {
  const table = tables.get(tag);
  if (!table) throw new Error(`font has no '${tag}' table`);
  return table;
}

// cmap format 4 (BMP segments) is what svg2ttf writes for every font; the icon code points are all in the BMP.
function readCmapFormat4(buf, cmap) {
  const count = buf.readUInt16BE(cmap.offset + 2);
  for (let i = 0; i < count; i += 1) {
    const rec = cmap.offset + 4 + i * 8;
    const sub = cmap.offset + buf.readUInt32BE(rec + 4);
    if (buf.readUInt16BE(sub) !== 4) continue;
    const segX2 = buf.readUInt16BE(sub + 6);
    const ends = sub + 14;
    const starts = ends + segX2 + 2;
    const deltas = starts + segX2;
    const rangeOffsets = deltas + segX2;
    const map = new Map();
    for (let s = 0; s < segX2 / 2; s += 1) {
      const end = buf.readUInt16BE(ends + s * 2);
      const start = buf.readUInt16BE(starts + s * 2);
      const delta = buf.readInt16BE(deltas + s * 2);
      const rangeAt = rangeOffsets + s * 2;
      const rangeOffset = buf.readUInt16BE(rangeAt);
      for (let cp = start; cp <= end && cp !== 0xffff; cp += 1) {
        let glyph;
        if (rangeOffset === 0) glyph = (cp + delta) & 0xffff;
        else {
          const raw = buf.readUInt16BE(rangeAt + rangeOffset + (cp - start) * 2);
          glyph = raw === 0 ? 0 : (raw + delta) & 0xffff;
        }
        if (glyph !== 0) map.set(cp, glyph);
      }
    }
    return map;
  }
  throw new Error('font has no format 4 cmap subtable');
}

function glyphLengths(buf, tables) {
  const head = requireTable(tables, 'head');
  const maxp = requireTable(tables, 'maxp');
  const loca = requireTable(tables, 'loca');
  const longOffsets = buf.readInt16BE(head.offset + 50) === 1;
  const numGlyphs = buf.readUInt16BE(maxp.offset + 4);
  const offsetOf = (i) =>
    longOffsets ? buf.readUInt32BE(loca.offset + i * 4) : buf.readUInt16BE(loca.offset + i * 2) * 2;
  const lengths = [];
  for (let i = 0; i < numGlyphs; i += 1) lengths.push(offsetOf(i + 1) - offsetOf(i));
  return lengths;
}

/** Map of code point -> true when the font draws a non-empty outline for it. */
export function drawnCodePoints(ttf) {
  const buf = Buffer.from(ttf);
  const tables = tableDirectory(buf);
  const cmap = readCmapFormat4(buf, requireTable(tables, 'cmap'));
  const lengths = glyphLengths(buf, tables);
  const drawn = new Map();
  for (const [cp, glyph] of cmap) drawn.set(cp, (lengths[glyph] ?? 0) > 0);
  return drawn;
}

// Flags of a simple glyph's points (TrueType glyf table).
const X_SHORT = 0x02;
const Y_SHORT = 0x04;
const REPEAT = 0x08;
const X_SAME_OR_POSITIVE = 0x10;
const Y_SAME_OR_POSITIVE = 0x20;

function readCoordinates(buf, at, flags, shortBit, sameBit) {
  const values = [];
  let value = 0;
  for (const flag of flags) {
    if (flag & shortBit) {
      const delta = buf.readUInt8(at);
      at += 1;
      value += flag & sameBit ? delta : -delta;
    } else if (!(flag & sameBit)) {
      value += buf.readInt16BE(at);
      at += 2;
    }
    values.push(value);
  }
  return { values, at };
}

/**
 * Box { xMin, yMin, xMax, yMax } of the outline points of the glyph drawn for `codePoint`, in font
 * units, read from the points themselves (the stored glyph header of svg2ttf always includes the origin).
 */
export function glyphBounds(ttf, codePoint) {
  const buf = Buffer.from(ttf);
  const tables = tableDirectory(buf);
  const glyph = readCmapFormat4(buf, requireTable(tables, 'cmap')).get(codePoint);
  if (glyph === undefined) return null;
  const head = requireTable(tables, 'head');
  const loca = requireTable(tables, 'loca');
  const glyf = requireTable(tables, 'glyf');
  const longOffsets = buf.readInt16BE(head.offset + 50) === 1;
  const start = longOffsets ? buf.readUInt32BE(loca.offset + glyph * 4) : buf.readUInt16BE(loca.offset + glyph * 2) * 2;
  const g = glyf.offset + start;
  const contours = buf.readInt16BE(g);
  if (contours <= 0) return null;
  const pointCount = buf.readUInt16BE(g + 10 + (contours - 1) * 2) + 1;
  let at = g + 10 + contours * 2;
  at += 2 + buf.readUInt16BE(at);
  const flags = [];
  while (flags.length < pointCount) {
    const flag = buf.readUInt8(at);
    at += 1;
    flags.push(flag);
    if (flag & REPEAT) {
      const times = buf.readUInt8(at);
      at += 1;
      for (let k = 0; k < times; k += 1) flags.push(flag);
    }
  }
  const xs = readCoordinates(buf, at, flags, X_SHORT, X_SAME_OR_POSITIVE);
  const ys = readCoordinates(buf, xs.at, flags, Y_SHORT, Y_SAME_OR_POSITIVE);
  return {
    xMin: Math.min(...xs.values),
    xMax: Math.max(...xs.values),
    yMin: Math.min(...ys.values),
    yMax: Math.max(...ys.values),
  };
}
