#include "bridge_script.h"

namespace zk::test_host {

std::string_view bridge_script() {
  // A Uint8Array travels as a JSON array of numbers: the host has no binary channel, and the
  // dispatcher's reader accepts both forms with the same rules.
  return R"JS((() => {
  const replacer = (key, value) => (value instanceof Uint8Array ? Array.from(value) : value);
  async function invoke(cmd, args) {
    const body = '{"cmd":' + JSON.stringify(String(cmd)) + ',"args":' +
      (JSON.stringify(args === undefined ? {} : args, replacer) ?? '{}') + '}';
    const response = await fetch('/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body,
    });
    const text = await response.text();
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
    if (response.status === 200) return value;
    throw value;
  }
  Object.defineProperty(window, '__ZANDELL__', {
    value: Object.freeze({ label: 'main', invoke }),
    writable: false,
    configurable: false,
  });
})();
)JS";
}

std::string inject_bridge(std::string_view index_html) {
  const std::string tag = "<script src=\"" + std::string(kBridgePath) + "\"></script>";
  std::string out(index_html);
  std::size_t at = out.find("<script");
  const std::size_t head_end = out.find("</head>");
  if (at == std::string::npos || (head_end != std::string::npos && head_end < at)) at = head_end;
  if (at == std::string::npos) {
    out.insert(0, tag);
  } else {
    out.insert(at, tag);
  }
  return out;
}

}  // namespace zk::test_host
