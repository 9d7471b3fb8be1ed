// The relay, in an isolated script world the page cannot reach: the only holder of the invoke
// key and of the message handlers, one per kind of message. It carries the page's calls and
// uploads to the shell and their answers back, and runs the drag-region and link scripts. A
// quoted @kName@ is the value that src/shell/bridge/protocol.h gives kName, filled in at build
// time; a quoted @name@ is a value of the run, filled in by the shell.
(() => {
  'use strict';
  const KEY = '@key@';
  const LABEL = '@label@';
  const OPEN_LINKS = '@openLinks@';
  const handlers = window.webkit.messageHandlers;
  const callHandler = handlers['@kCallHandler@'];
  const uploadHandler = handlers['@kUploadHandler@'];
  const pieceHandler = handlers['@kPieceHandler@'];
  const dropHandler = handlers['@kDropHandler@'];
  const AHEAD = '@kAnswerAhead@';
  const doc = document;
  const reply = (id, detail) =>
    doc.dispatchEvent(new CustomEvent('@kReplyEvent@' + id, { detail }));
  const message = (handler, text) => handler.postMessage(KEY + '\n' + text);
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
      message(pieceHandler, token).then((piece) => {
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
  const post = (handler, text) => message(handler, text).then((answer) =>
    answer[0] === '@kReplyPieces@'
      ? collect(answer.slice(2)).then((whole) => [answer[1], whole])
      : [answer[0], answer.slice(1)]);
  const failure = (e) => JSON.stringify(String((e && e.message) || e));

  // A call, or the opening of an upload for a call's byte arrays: the page's number for it, a
  // line break and the message. The reply is the value's JSON text, or { error } with that of
  // the error.
  const forward = (handler) => (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const newline = detail.indexOf('\n');
    const id = Number(detail.slice(0, newline));
    post(handler, detail.slice(newline + 1)).then(([kind, text]) => {
      reply(id, kind === '@kReplyValue@' ? text : { error: text });
    }, (e) => reply(id, { error: failure(e) }));
  };
  doc.addEventListener('@kCallEvent@', forward(callHandler));
  doc.addEventListener('@kUploadEvent@', forward(uploadHandler));

  // The page could not send a call's bytes: the shell ends the call instead of waiting.
  doc.addEventListener('@kDropEvent@', (event) => {
    if (typeof event.detail !== 'string') return;
    message(dropHandler, event.detail).catch(() => {});
  });

  // The shell's own calls; their answers matter to nobody.
  const call = (cmd, args) =>
    post(callHandler, JSON.stringify(cmd) + '\n[]\n' + JSON.stringify(args) + '\n').catch(() => {});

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
