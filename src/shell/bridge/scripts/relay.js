// The relay, in an isolated script world the page cannot reach: the only holder of the invoke
// key and of the message handler. It carries the page's calls to the shell and their answers
// back, and runs the drag-region and link scripts. A quoted @kName@ is the value that
// src/shell/bridge_protocol.h gives kName, filled in at build time; a quoted @name@ is a value
// of the run, filled in by the shell.
(() => {
  'use strict';
  const KEY = '@key@';
  const LABEL = '@label@';
  const OPEN_LINKS = '@openLinks@';
  const handler = window.webkit.messageHandlers['@kMessageHandlerName@'];
  const AHEAD = '@kAnswerAhead@';
  const doc = document;
  const reply = (id, detail) =>
    doc.dispatchEvent(new CustomEvent('@kReplyEvent@' + id, { detail }));
  // A large answer's text comes in pieces, each request taking the next, an empty piece after
  // the last. Several requests stay under way, so the page takes in one piece while the shell
  // sends the next; the text may still be being written, and a request the text has not reached
  // yet waits for it in the shell.
  const collect = (token) => new Promise((resolve, reject) => {
    const pieces = [];
    let asked = 0;
    let got = 0;
    let end = -1;
    let done = false;
    const ask = () => {
      const at = asked++;
      handler.postMessage(KEY + '\n' + '@kPieceRequest@' + token).then((piece) => {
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
  // Each answer as its kind and its text; a large one comes as the kind for pieces, its own kind
  // and a token.
  const post = (head) => handler.postMessage(KEY + '\n' + head).then((answer) =>
    answer[0] === '@kReplyPieces@'
      ? collect(answer.slice(2)).then((text) => [answer[1], text])
      : [answer[0], answer.slice(1)]);
  const failure = (e) => JSON.stringify(String((e && e.message) || e));

  // The value's JSON text, { error } with that of the error, or { upload } with the ticket under
  // which the page sends the call's byte arrays.
  doc.addEventListener('@kCallEvent@', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const newline = detail.indexOf('\n');
    const id = Number(detail.slice(0, newline));
    post(detail.slice(newline + 1)).then(([kind, text]) => {
      if (kind === '@kReplyValue@') reply(id, text);
      else reply(id, kind === '@kReplyUpload@' ? { upload: text } : { error: text });
    }, (e) => reply(id, { error: failure(e) }));
  });

  // The page could not send a call's bytes: the shell ends the call instead of waiting.
  doc.addEventListener('@kDropEvent@', (event) => {
    if (typeof event.detail !== 'string') return;
    handler.postMessage(KEY + '\n' + '@kDropRequest@' + event.detail).catch(() => {});
  });

  // The shell's own calls; their answers matter to nobody.
  const call = (cmd, args) =>
    post(JSON.stringify(cmd) + '\n[]\n' + JSON.stringify(args) + '\n').catch(() => {});

  // Presses inside the drag region move the window; a double press maximises or restores it.
  // Controls inside the region keep their own presses.
  const CONTROLS = 'button, a, input, select, textarea, label, [role="button"], [contenteditable]';
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest('[' + '@kDragRegionAttribute@' + ']');
    if (!region) return;
    const control = event.target.closest(CONTROLS);
    if (control && region.contains(control)) return;
    event.preventDefault();
    if (event.detail === 2) call('plugin:window|internal_toggle_maximize', { label: LABEL });
    else if (event.detail === 1) call('plugin:window|start_dragging', { label: LABEL });
  });

  // Web and mail links meant for a new window go to the system's handler instead.
  if (OPEN_LINKS) {
    window.addEventListener('click', (event) => {
      if (event.defaultPrevented || event.button !== 0 || !(event.target instanceof Element)) return;
      const link = event.target.closest('a');
      if (!link || link.target !== '_blank') return;
      const href = link.href;
      if (!/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
      event.preventDefault();
      call('plugin:shell|open', { path: href });
    });
  }
})();
