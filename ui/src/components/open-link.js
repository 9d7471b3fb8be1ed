// Opens a web address with the system's default browser through the shell's
// "open" command. The page never navigates itself, and nothing waits for the
// answer: a refused or failed open leaves the page as it is.
const SHELL_OPEN = 'plugin:shell|open';

export function openLink(path) {
  const bridge = typeof window === 'undefined' ? undefined : window.__ZANDELL__;
  if (!bridge || typeof bridge.invoke !== 'function') return;
  try {
    Promise.resolve(bridge.invoke(SHELL_OPEN, { path })).catch(() => {});
  } catch {
    // A bridge that throws at once is as good as a refusal.
  }
}
