import { describe, expect, it } from 'vitest';
import { projectVersion } from './project-version.js';

describe('projectVersion', () => {
  it.each([
    ['on one line', 'cmake_minimum_required(VERSION 3.25)\nproject(kestrova_zandell VERSION 2.3.4 LANGUAGES C CXX)\n', '2.3.4'],
    ['over several lines', 'project(\n  kestrova_zandell\n  VERSION 1.10.0\n  LANGUAGES CXX)\n', '1.10.0'],
  ])('reads the version of project() written %s, not cmake_minimum_required', (_, text, version) => {
    expect(projectVersion(text)).toBe(version);
  });

  it('refuses a project() without one rather than building a page with no version', () => {
    expect(() => projectVersion('cmake_minimum_required(VERSION 3.25)\nproject(kestrova_zandell LANGUAGES CXX)\n')).toThrow(
      /no project\(\.\.\. VERSION/,
    );
  });
});
