#include "shell/bridge_scripts.h"

#include <nlohmann/json.hpp>

namespace zk::shell {
namespace {

std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Page world. Captures what it uses at document start, before any page script could replace it.
constexpr std::string_view kPageScript = R"JS((() => {
  'use strict';
  if (window.__ZANDELL__) return;
  const doc = document;
  const listen = EventTarget.prototype.addEventListener.bind(doc);
  const send = EventTarget.prototype.dispatchEvent.bind(doc);
  const Event_ = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const Bytes = Uint8Array;
  const encoder = new TextEncoder();
  const pending = new Map();
  let next = 0;

  listen('zandell:reply', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let value;
    try {
      value = parse(detail.slice(colon + 2));
    } catch (e) {
      call.reject(String(e));
      return;
    }
    (detail[colon + 1] === '1' ? call.resolve : call.reject)(value);
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      let plain = args === undefined ? {} : args;
      const parts = [];
      if (plain !== null && typeof plain === 'object' && !Array.isArray(plain)) {
        const rest = {};
        for (const key of Object.keys(plain)) {
          const value = plain[key];
          if (value instanceof Bytes) parts.push([key, value]);
          else rest[key] = value;
        }
        if (parts.length) plain = rest;
      }
      let head;
      try {
        head = stringify(String(cmd)) + '\n' +
          stringify(parts.map(([key, value]) => [key, value.byteLength])) + '\n' +
          (stringify(plain) ?? 'null') + '\n';
      } catch (e) {
        reject(String(e));
        return;
      }
      const id = ++next;
      pending.set(id, { resolve, reject });
      let detail = id + '\n' + head;
      if (parts.length) {
        // One flat buffer: WebKit hands the scheme handler a blob body it cannot read.
        const encoded = encoder.encode(head);
        let length = encoded.length;
        for (const [, value] of parts) length += value.byteLength;
        const body = new Bytes(length);
        body.set(encoded, 0);
        let offset = encoded.length;
        for (const [, value] of parts) {
          body.set(value, offset);
          offset += value.byteLength;
        }
        detail = { id, body };
      }
      send(new Event_('zandell:call', { detail }));
    });
  }

  Object.defineProperty(window, '__ZANDELL__', {
    value: Object.freeze({ label: @LABEL@, invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();)JS";

// Isolated world: the only holder of the invoke key and of the message handler.
constexpr std::string_view kRelayScript = R"JS((() => {
  'use strict';
  const KEY = @KEY@;
  const handler = window.webkit.messageHandlers.zandell;
  const doc = document;
  const reply = (id, ok, json) =>
    doc.dispatchEvent(new CustomEvent('zandell:reply', { detail: id + ':' + (ok ? '1' : '0') + json }));
  // A large answer comes as "2" and a token; its text then comes in pieces, the empty one last.
  const collect = async (token) => {
    const pieces = [];
    for (;;) {
      const piece = await handler.postMessage(KEY + '\npiece ' + token);
      if (piece === '') return pieces.join('');
      pieces.push(piece);
    }
  };
  const post = (head) => handler.postMessage(KEY + '\n' + head)
    .then((answer) => (answer[0] === '2' ? collect(answer.slice(1)) : answer))
    .then((answer) => [answer[0] === '1', answer.slice(1)]);
  const postBinary = (body) => fetch('app://localhost/__zandell__/invoke', {
    method: 'POST',
    headers: { 'X-Zandell-Invoke-Key': KEY, 'Content-Type': 'application/octet-stream' },
    body,
  }).then(async (response) => [response.status === 200, await response.text()]);
  const failure = (e) => JSON.stringify(String((e && e.message) || e));

  doc.addEventListener('zandell:call', (event) => {
    const detail = event.detail;
    let id;
    let sent;
    if (typeof detail === 'string') {
      const newline = detail.indexOf('\n');
      id = Number(detail.slice(0, newline));
      sent = post(detail.slice(newline + 1));
    } else if (detail !== null && typeof detail === 'object') {
      id = Number(detail.id);
      sent = postBinary(detail.body);
    } else {
      return;
    }
    sent.then(([ok, json]) => reply(id, ok, json), (e) => reply(id, false, failure(e)));
  });

  // The shell's own calls; their answers matter to nobody.
  const call = (cmd, args) =>
    post(JSON.stringify(cmd) + '\n[]\n' + JSON.stringify(args) + '\n').catch(() => {});

  // Presses inside the drag region move the window; a double press maximises or restores it.
  // Controls inside the region keep their own presses.
  const CONTROLS = 'button, a, input, select, textarea, label, [role="button"], [contenteditable]';
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest('[data-zandell-drag-region]');
    if (!region) return;
    const control = event.target.closest(CONTROLS);
    if (control && region.contains(control)) return;
    event.preventDefault();
    if (event.detail === 2) call('plugin:window|internal_toggle_maximize', { label: @LABEL@ });
    else if (event.detail === 1) call('plugin:window|start_dragging', { label: @LABEL@ });
  });
@LINKS@})();)JS";

constexpr std::string_view kLinkScript = R"JS(
  // Web and mail links meant for a new window go to the system's handler instead.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || !(event.target instanceof Element)) return;
    const link = event.target.closest('a');
    if (!link || link.target !== '_blank') return;
    const href = link.href;
    if (!/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
    event.preventDefault();
    call('plugin:shell|open', { path: href });
  });
)JS";

}  // namespace

std::string page_bridge_script(std::string_view window_label) {
  std::string script(kPageScript);
  replace_all(script, "@LABEL@", js_string(window_label));
  return script;
}

std::string relay_script(std::string_view invoke_key, std::string_view window_label,
                         bool open_links) {
  std::string script(kRelayScript);
  replace_all(script, "@LABEL@", js_string(window_label));
  replace_all(script, "@LINKS@", open_links ? kLinkScript : "");
  replace_all(script, "@KEY@", js_string(invoke_key));
  return script;
}

}  // namespace zk::shell
