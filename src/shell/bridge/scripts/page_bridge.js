// The page's world: only `window.__ZANDELL__` = { label, invoke(cmd, args) -> Promise }, which
// hands each call to the relay through DOM events. Captures what it uses at document start,
// before any page script could replace it. A quoted @kName@ is the value that
// src/shell/bridge/protocol.h gives kName, filled in at build time; a quoted @name@ is a value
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
  // What the page says when it could not send all of a call's bytes.
  const NOT_SENT = 'invalid bridge call: the upload was not answered';
  let next = 0;

  // A JSON string without escapes is its own text between the quotes: a data URL is not parsed.
  const decode = (json) =>
    json.length >= 2 && json[0] === '"' && json[json.length - 1] === '"' && json.indexOf('\\') < 0
      ? json.slice(1, -1)
      : parse(json);
  // Resolves with whether the shell's answer is a value, and its JSON text.
  const request = (type, text) => new Promise((resolve) => {
    const id = ++next;
    // Each request has its own reply event, so a reply's text reaches the page as it is: its
    // JSON text on success, { error } with that of the error on failure.
    listen('@kReplyEvent@' + id, (event) => {
      const detail = event.detail;
      if (typeof detail === 'string') resolve([true, detail]);
      else if (detail !== null && typeof detail === 'object' && typeof detail.error === 'string') resolve([false, detail.error]);
    }, { once: true });
    send(new Event_(type, { detail: id + '\n' + text }));
  });

  // Calls reach the shell in the order they were made. One with byte arrays first opens an
  // upload for them and names its ticket; the calls made meanwhile wait behind it.
  let queue = null;
  let queued = 0;
  const inTurn = (ready, go) => {
    if (queue === null && ready === null) return go(null);
    queued += 1;
    queue = Promise.all([queue, ready]).then(([, opened]) => {
      queued -= 1;
      if (queued === 0) queue = null;
      go(opened);
    }).catch(() => {});
  };

  // The byte arrays of a call go straight to the shell under their upload's ticket, in pieces
  // of at most PIECE bytes, LANES under way at a time (WebKit moves a few megabytes at a time
  // much faster than one large body, and cannot hand over a blob body at all; with several
  // under way it copies the next ones while the answer to one is on its way). Each piece says
  // which array it belongs to and where in it it starts; the shell only acknowledges it, as
  // the call's answer comes back as the reply to the call itself. Sending stops once `done()`
  // (the call has its answer) or a piece is refused (the shell then ends the call). Resolves
  // with whether every byte that was declared has gone.
  async function upload(ticket, parts, declared, done) {
    const pieces = [];
    let sent = 0;
    parts.forEach(([, value], part) => {
      for (let at = 0; at < value.byteLength; at += PIECE) pieces.push([part, at, value.subarray(at, at + PIECE)]);
    });
    let taken = 0;
    let refused = false;
    const lane = async () => {
      while (!refused && !done() && taken < pieces.length) {
        const [part, offset, body] = pieces[taken++];
        const headers = {
          ['@kUploadHeader@']: ticket,
          ['@kPartHeader@']: String(part),
          ['@kOffsetHeader@']: String(offset),
          'Content-Type': 'application/octet-stream',
        };
        const response = await fetch_(INVOKE_URL, { method: 'POST', headers, body });
        if (response.status === 202) sent += body.byteLength;
        else refused = true;
      }
    };
    await Promise.all(Array.from({ length: LANES }, lane));
    return refused || done() || sent === declared;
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
      let name, arrays, rest;
      try {
        name = stringify(String(cmd));
        arrays = stringify(parts.map(([key, value]) => [key, value.byteLength]));
        rest = stringify(plain) ?? 'null';
      } catch (e) {
        reject(String(e));
        return;
      }
      let settled = false;
      const settle = (ok, json) => {
        if (settled) return;
        settled = true;
        let value;
        try {
          value = decode(json);
        } catch (e) {
          reject(String(e));
          return;
        }
        (ok ? resolve : reject)(value);
      };
      const fail = (text) => settle(false, stringify(text));
      const declared = parts.reduce((sum, [, value]) => sum + value.byteLength, 0);
      const opened = parts.length ? request('@kUploadEvent@', arrays) : null;
      inTurn(opened, (upload_) => {
        if (upload_ && !upload_[0]) return settle(false, upload_[1]);
        const ticket = upload_ ? decode(upload_[1]) : null;
        const call = name + '\n' + (ticket === null ? '[]' : stringify(ticket)) + '\n' + rest + '\n';
        request('@kCallEvent@', call).then(([ok, json]) => settle(ok, json));
        if (ticket === null) return;
        // Bytes the page could not send would otherwise keep the command waiting for them.
        const drop = () => send(new Event_('@kDropEvent@', { detail: ticket }));
        upload(ticket, parts, declared, () => settled).then((sent) => {
          if (sent) return;
          drop();
          fail(NOT_SENT);
        }, (e) => {
          drop();
          fail(String((e && e.message) || e));
        });
      });
    });
  }

  Object.defineProperty(window, '__ZANDELL__', {
    value: Object.freeze({ label: LABEL, invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
