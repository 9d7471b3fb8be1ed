/*
 * Builds the two scripts the window injects. The page-world script exposes __ZANDELL__.invoke, and
 * the isolated-world relay alone posts to the zandell message handler with the invoke key. The
 * page sends each call as a zandell:call event carrying its id and three header lines, then
 * listens for zandell:reply:<id>. The relay posts the header, gathers large answers in pieces, and
 * replies with the text, an error or an upload ticket, after which the page POSTs the byte arrays
 * itself. The C++ side only fills the @LABEL@, @KEY@ and @LINKS@ placeholders.
 */
#include "shell/bridge_scripts.h"

#include <nlohmann/json.hpp>

namespace zk::shell {
namespace {

// A JSON string literal is also a valid JavaScript string literal, so the label and key go into
// the script as quoted, escaped text.
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains from is not
  // replaced again.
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
  const fetch_ = window.fetch.bind(window);
  const PIECE = 2 << 20;
  const LANES = 6;
  let next = 0;

  // A JSON string without escapes is its own text between the quotes: a data URL is not parsed.
  const decode = (json) =>
    json.length >= 2 && json[0] === '"' && json[json.length - 1] === '"' && json.indexOf('\\') < 0
      ? json.slice(1, -1)
      : parse(json);
  const settle = (call, ok, json) => {
    let value;
    try {
      value = decode(json);
    } catch (e) {
      call.reject(String(e));
      return;
    }
    (ok ? call.resolve : call.reject)(value);
  };

  // The byte arrays of a call go straight to the shell under the one-time ticket the shell gave
  // for it, in pieces of at most PIECE bytes, LANES under way at a time (WebKit moves a few
  // megabytes at a time much faster than one large body, and cannot hand over a blob body at
  // all; with several under way it copies the next ones while the answer to one is on its
  // way). Each piece says which array it belongs to and where in it it starts; the shell
  // answers 202 to each but the one that completes the call, whose answer is the call's.
  async function upload(ticket, parts) {
    const pieces = [];
    parts.forEach(([, value], part) => {
      for (let at = 0; at < value.byteLength; at += PIECE) pieces.push([part, at, value.subarray(at, at + PIECE)]);
    });
    let next = 0;
    let answer = null;
    const lane = async () => {
      while (answer === null && next < pieces.length) {
        const [part, offset, body] = pieces[next++];
        const headers = {
          'X-Zandell-Upload': ticket,
          'X-Zandell-Part': String(part),
          'X-Zandell-Offset': String(offset),
          'Content-Type': 'application/octet-stream',
        };
        const response = await fetch_('app://localhost/__zandell__/invoke', { method: 'POST', headers, body });
        if (response.status === 202 || answer !== null) continue;
        answer = response.text().then((text) => [response.status === 200, text, true]);
      }
    };
    await Promise.all(Array.from({ length: LANES }, lane));
    return answer ?? [false, stringify('invalid bridge call: the upload was not answered'), false];
  }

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
      const call = { resolve, reject };
      // Each call has its own reply event, so a reply's text reaches the page as it is: its JSON
      // text on success, { error } on failure, { upload: ticket } when the bytes are wanted.
      listen('zandell:reply:' + id, (event) => {
        const detail = event.detail;
        if (typeof detail === 'string') return settle(call, true, detail);
        if (detail === null || typeof detail !== 'object') return;
        if (typeof detail.error === 'string') return settle(call, false, detail.error);
        if (typeof detail.upload !== 'string') return;
        // Bytes the page could not send would otherwise keep the command waiting for them.
        const drop = () => send(new Event_('zandell:drop', { detail: detail.upload }));
        upload(detail.upload, parts).then(([ok, json, sent]) => {
          if (!sent) drop();
          settle(call, ok, json);
        }, (e) => {
          drop();
          reject(String((e && e.message) || e));
        });
      }, { once: true });
      send(new Event_('zandell:call', { detail: id + '\n' + head }));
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
  const AHEAD = 4;
  const reply = (id, detail) => doc.dispatchEvent(new CustomEvent('zandell:reply:' + id, { detail }));
  // A large answer comes as "2", its kind and a token; its text then comes in pieces, each
  // request taking the next, an empty piece after the last. Several requests stay under way, so
  // the page takes in one piece while the shell sends the next; the text may still be being
  // written, and a request the text has not reached yet waits for it in the shell.
  const collect = (token) => new Promise((resolve, reject) => {
    const pieces = [];
    let asked = 0;
    let got = 0;
    let end = -1;
    let done = false;
    const ask = () => {
      const at = asked++;
      handler.postMessage(KEY + '\npiece ' + token).then((piece) => {
        if (done) return;
        if (piece === '') {
          if (end < 0 || at < end) end = at;
        } else {
          pieces[at] = piece;
          got += 1;
        }
        if (end < 0) {
          ask();
        } else if (got >= end) {
          done = true;
          resolve(pieces.slice(0, end).join(''));
        }
      }, (e) => {
        done = true;
        reject(e);
      });
    };
    for (let i = 0; i < AHEAD; i++) ask();
  });
  // Each answer as its kind ("1", "0" or "3") and its text; a large one comes as "2", its kind
  // and a token.
  const post = (head) => handler.postMessage(KEY + '\n' + head).then((answer) =>
    answer[0] === '2' ? collect(answer.slice(2)).then((text) => [answer[1], text]) : [answer[0], answer.slice(1)]);
  const failure = (e) => JSON.stringify(String((e && e.message) || e));

  // "1" and the JSON text of the value, "0" and that of the error, or "3" and the ticket under
  // which the page sends the call's byte arrays.
  doc.addEventListener('zandell:call', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const newline = detail.indexOf('\n');
    const id = Number(detail.slice(0, newline));
    post(detail.slice(newline + 1)).then(([kind, text]) => {
      reply(id, kind === '1' ? text : kind === '3' ? { upload: text } : { error: text });
    }, (e) => reply(id, { error: failure(e) }));
  });

  // The page could not send a call's bytes: the shell ends the call instead of waiting.
  doc.addEventListener('zandell:drop', (event) => {
    if (typeof event.detail === 'string') handler.postMessage(KEY + '\ndrop ' + event.detail).catch(() => {});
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
  // The script returns at once if __ZANDELL__ already exists, and defines it as non-writable and
  // non-configurable. invoke moves top-level Uint8Array arguments out of the JSON and into the
  // byte-array list. When the reply asks for them, upload splits each array into 2 MiB pieces and
  // sends them on six concurrent fetches; for example, 5 MiB goes as offsets 0, 2 MiB and 4 MiB. A
  // 202 answer means more is wanted, and the first answer of any other status settles the call. If
  // no such answer comes, a zandell:drop event tells the shell to end the upload.
  std::string script(kPageScript);
  // The label becomes a property of the frozen __ZANDELL__ object, next to invoke.
  replace_all(script, "@LABEL@", js_string(window_label));
  return script;
}

std::string relay_script(std::string_view invoke_key, std::string_view window_label,
                         bool open_links) {
  // The relay takes the first character of each answer as its kind. A large answer ("2", its kind
  // and a token) is fetched with four piece requests under way at once. Each reply is stored at
  // the index of its request, and the earliest empty piece fixes the end. For example, with two
  // pieces, requests 0 and 1 return text and request 2 returns empty, so end is 2 and both pieces
  // are in. The text is then joined, whatever request 3 returns later.
  std::string script(kRelayScript);
  // The relay uses the label in its start_dragging and internal_toggle_maximize calls. A press
  // with detail 2 toggles, a press with detail 1 drags, and presses on controls inside the region
  // are left alone.
  replace_all(script, "@LABEL@", js_string(window_label));
  // The link handler goes in only when open_links is set; otherwise the placeholder becomes empty.
  replace_all(script, "@LINKS@", open_links ? kLinkScript : "");
  // Only the relay receives the key, since the page script has no @KEY@ placeholder.
  replace_all(script, "@KEY@", js_string(invoke_key));
  return script;
}

}  // namespace zk::shell
