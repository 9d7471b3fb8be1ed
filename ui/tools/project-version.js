// The program's version, read from project() in the top CMakeLists.txt, the one place it is written.
// vite.config.js hands it to the page as __ZANDELL_VERSION__, for the build and for vitest alike.
import { readFileSync } from 'node:fs';

const CMAKE_LISTS = new URL('../../CMakeLists.txt', import.meta.url);

export function projectVersion(text = readFileSync(CMAKE_LISTS, 'utf8')) {
  const found = /^project\(\s*\S+\s+VERSION\s+(\d+(?:\.\d+){0,3})\b/m.exec(text);
  if (!found) throw new Error(`no project(... VERSION x.y.z) in ${CMAKE_LISTS.pathname}`);
  return found[1];
}
