// Vite plugin: serves the virtual style sheet "virtual:kit-icon-font.css", the @font-face of the
// fallback icon font with the font inlined as a data URL, so the build keeps one style sheet and no
// font file of its own.
import { buildIconFont, fontFaceCss, ICON_MAP_FILE } from './icon-font.js';

const VIRTUAL_ID = 'virtual:kit-icon-font.css';
// No "\0" prefix: Vite's CSS pipeline must see an id ending in ".css" to bundle it into the sheet.
const RESOLVED_ID = '/@kit-icon-font/kit-icon-font.css';

export default function iconFontPlugin() {
  let cached = null;
  return {
    name: 'zandell-icon-font',
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : null;
    },
    async load(id) {
      if (id !== RESOLVED_ID) return null;
      // Component tests never draw glyphs; the font's own test builds it directly.
      if (process.env.VITEST) return '';
      this.addWatchFile(ICON_MAP_FILE);
      cached ??= buildIconFont().then(({ woff2 }) => fontFaceCss(woff2));
      try {
        return await cached;
      } catch (err) {
        cached = null;
        this.error(err.message);
      }
    },
    handleHotUpdate({ file }) {
      if (file === ICON_MAP_FILE) cached = null;
    },
  };
}
