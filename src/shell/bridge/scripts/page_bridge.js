// The page's world: only `window.__ZANDELL__` = { label, invoke(cmd, args) -> Promise }, which
// hands each call to the relay through DOM events. Captures what it uses at document start,
// before any page script could replace it. A quoted @kName@ is the value that
// src/shell/bridge_protocol.h gives kName, filled in at build time; a quoted @name@ is a value
// of the run, filled in by the shell.
(() => {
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
  const LABEL = '@label@';
  const INVOKE_URL = '@kAppOrigin@' + '@kInvokePath@';
  const PIECE = '@kUploadPiece@';
  const LANES = '@kUploadLanes@';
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
  // Resolves with whether it succeeded, the answer's JSON text and whether the shell answered.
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
          ['@kUploadHeader@']: ticket,
          ['@kPartHeader@']: String(part),
          ['@kOffsetHeader@']: String(offset),
          'Content-Type': 'application/octet-stream',
        };
        const response = await fetch_(INVOKE_URL, { method: 'POST', headers, body });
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
      listen('@kReplyEvent@' + id, (event) => {
        const detail = event.detail;
        if (typeof detail === 'string') return settle(call, true, detail);
        if (detail === null || typeof detail !== 'object') return;
        if (typeof detail.error === 'string') return settle(call, false, detail.error);
        if (typeof detail.upload !== 'string') return;
        // Bytes the page could not send would otherwise keep the command waiting for them.
        const drop = () => send(new Event_('@kDropEvent@', { detail: detail.upload }));
        upload(detail.upload, parts).then(([ok, json, sent]) => {
          if (!sent) drop();
          settle(call, ok, json);
        }, (e) => {
          drop();
          reject(String((e && e.message) || e));
        });
      }, { once: true });
      send(new Event_('@kCallEvent@', { detail: id + '\n' + head }));
    });
  }

  Object.defineProperty(window, '__ZANDELL__', {
    value: Object.freeze({ label: LABEL, invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
