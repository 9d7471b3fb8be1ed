// The page and relay scripts together in one document, against a fake shell: the relay's
// messages go to `shell` with the kind of each (the handler it was posted to) and the page's
// pieces to `fetch`. Sizes are small, so a few bytes show how pieces and lanes go.
import { describe, expect, it } from 'vitest';
import pageSource from './page_bridge.js?raw';
import relaySource from './relay.js?raw';

const VALUES = {
  label: 'main',
  key: 'k3y',
  openLinks: false,
  kAppOrigin: 'app://localhost',
  kInvokePath: '/__zandell__/invoke',
  kUploadHeader: 'X-Upload',
  kPartHeader: 'X-Part',
  kOffsetHeader: 'X-Offset',
  kUploadPiece: 4,
  kUploadLanes: 2,
  kAnswerAhead: 3,
  kReplyValue: '1',
  kReplyPieces: '2',
  kCallEvent: 'z:call',
  kUploadEvent: 'z:upload',
  kReplyEvent: 'z:reply:',
  kDropEvent: 'z:drop',
  kCallHandler: 'call',
  kUploadHandler: 'upload',
  kPieceHandler: 'piece',
  kDropHandler: 'drop',
  kDragRegionAttribute: 'data-drag',
};

// The script as the build and the shell fill it in; every placeholder must have its value.
const fill = (source) =>
  source.replace(/'@(\w+)@'/g, (_, key) => {
    if (!(key in VALUES)) throw new Error(`no value for ${key}`);
    return JSON.stringify(VALUES[key]);
  });

class TestEvent extends Event {
  constructor(type, init = {}) {
    super(type);
    this.detail = init.detail;
  }
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 1));

// Each message as `shell` and `messages` see it: its kind, a space and its text.
function bridge({ shell, fetch = async () => ({ status: 202 }) }) {
  const document = new EventTarget();
  const messages = [];
  const handler = (kind) => ({
    postMessage: async (text) => {
      const [key, ...rest] = text.split('\n');
      if (key !== VALUES.key) throw new Error('wrong key');
      const message = `${kind} ${rest.join('\n')}`;
      messages.push(message);
      return shell(message);
    },
  });
  const relayWindow = {
    webkit: {
      messageHandlers: Object.fromEntries(['call', 'upload', 'piece', 'drop'].map((k) => [k, handler(k)])),
    },
    addEventListener() {},
  };
  new Function('window', 'document', 'CustomEvent', 'Element', fill(relaySource))(
    relayWindow, document, TestEvent, class {});
  const page = { fetch };
  new Function('window', 'document', 'CustomEvent', fill(pageSource))(page, document, TestEvent);
  return { invoke: page.__ZANDELL__.invoke, messages };
}

// The shell's side of uploads: opens each under `ticket`, takes the pieces with a 202, and
// answers the call on its own message with `answer` once `answerAt` bytes have come (never
// when that is -1). The piece that brings the answer is acknowledged a turn later, so the page
// has the answer before it could send more.
function uploadShell({ answer = '1null', answerAt = 0, fail }) {
  const pieces = [];
  let received = 0;
  let underWay = 0;
  let mostUnderWay = 0;
  let answered;
  const answering = new Promise((resolve) => { answered = resolve; });
  const shell = (message) => {
    if (message.startsWith('upload ')) return '1"ticket"';
    if (message.startsWith('call ')) return answering;
    return '';
  };
  const fetch = async (url, { headers, body }) => {
    underWay += 1;
    mostUnderWay = Math.max(mostUnderWay, underWay);
    pieces.push({ url, ticket: headers['X-Upload'], part: Number(headers['X-Part']),
      offset: Number(headers['X-Offset']), bytes: Array.from(body) });
    await tick();
    underWay -= 1;
    if (fail) throw new Error(fail);
    const before = received;
    received += body.byteLength;
    if (answerAt >= 0 && before < answerAt && received >= answerAt) {
      answered(answer);
      await tick();
    }
    return { status: 202, text: async () => '' };
  };
  return { shell, fetch, pieces, mostUnderWay: () => mostUnderWay };
}

describe('uploads', () => {
  it('opens an upload for the arrays, sends them in pieces a few at a time, and takes the answer on the call', async () => {
    const wire = uploadShell({ answer: '1{"stored":true}', answerAt: 11 });
    const { invoke, messages } = bridge(wire);
    const bytes = Uint8Array.from({ length: 10 }, (_, i) => i);
    const answer = await invoke('add_file', { itemId: 4, bytes, tail: new Uint8Array([7]) });
    expect(answer).toEqual({ stored: true });
    expect(messages).toEqual([
      'upload [["bytes",10],["tail",1]]',
      'call "add_file"\n"ticket"\n{"itemId":4}\n',
    ]);
    expect(wire.pieces.map(({ part, offset, bytes: b }) => [part, offset, b])).toEqual([
      [0, 0, [0, 1, 2, 3]],
      [0, 4, [4, 5, 6, 7]],
      [0, 8, [8, 9]],
      [1, 0, [7]],
    ]);
    expect(new Set(wire.pieces.map((p) => `${p.url} ${p.ticket}`))).toEqual(
      new Set(['app://localhost/__zandell__/invoke ticket']));
    expect(wire.mostUnderWay()).toBe(2);
    expect(bytes).toEqual(Uint8Array.from({ length: 10 }, (_, i) => i));
  });

  it('stops sending once the shell has answered', async () => {
    const wire = uploadShell({ answer: '0"too large"', answerAt: 4 });
    const { invoke } = bridge(wire);
    await expect(invoke('add_file', { bytes: new Uint8Array(20) })).rejects.toBe('too large');
    // The two lanes had one piece each under way; nothing went after the answer.
    expect(wire.pieces.map((p) => p.offset)).toEqual([0, 4]);
  });

  it('keeps the calls in the order they were made while an upload opens', async () => {
    const wire = uploadShell({ answerAt: 2 });
    const { invoke, messages } = bridge({
      ...wire,
      shell: (m) => (m.startsWith('call "after"') ? '1"done"' : wire.shell(m)),
    });
    const calls = [invoke('bytes', { bytes: new Uint8Array(2) }), invoke('after')];
    await Promise.all(calls);
    expect(messages.filter((m) => m.startsWith('call ')).map((m) => m.split('\n')[0])).toEqual([
      'call "bytes"',
      'call "after"',
    ]);
  });

  it('a call whose upload cannot be opened fails with the reason', async () => {
    const { invoke, messages } = bridge({
      shell: (m) => (m.startsWith('upload ') ? '0"invalid bridge call: byte array too large"' : '1null'),
    });
    await expect(invoke('add_file', { bytes: new Uint8Array(3) })).rejects.toBe(
      'invalid bridge call: byte array too large');
    expect(messages).toEqual(['upload [["bytes",3]]']);
  });

  it.each([
    ['a piece cannot be sent', { fail: 'Load failed' }, () => {}, 'Load failed'],
    // Its buffer was handed elsewhere before the upload began.
    ['the bytes cannot all be sent', { answerAt: -1 },
      (bytes) => structuredClone(bytes.buffer, { transfer: [bytes.buffer] }),
      'invalid bridge call: the upload was not answered'],
  ])('tells the shell to end the call when %s', async (_, options, lose, error) => {
    const wire = uploadShell({ ...options, answerAt: -1 });
    const { invoke, messages } = bridge(wire);
    const bytes = new Uint8Array(6);
    const call = invoke('add_file', { bytes });
    lose(bytes);
    await expect(call).rejects.toBe(error);
    await tick();
    expect(messages.slice(2)).toEqual(['drop ticket']);
  });
});

describe('answers', () => {
  it.each([
    ['1"plain"', 'plain'],
    ['1"a\\"b\\\\c"', 'a"b\\c'],
    ['1{"has_password":true}', { has_password: true }],
    ['1null', null],
  ])('a short answer %s is its JSON value', async (reply, value) => {
    const { invoke } = bridge({ shell: () => reply });
    await expect(invoke('get_auth_state')).resolves.toEqual(value);
  });

  it('a short error is rejected with its text', async () => {
    const { invoke } = bridge({ shell: () => '0"Command x not found"' });
    await expect(invoke('x')).rejects.toBe('Command x not found');
  });

  // Requests are asked ahead and answered in any order: the text is the pieces in the order
  // they were asked for, up to the first empty one.
  it.each([
    ['1', 'resolves'],
    ['0', 'rejects'],
  ])('a long answer of kind %s is put together from its pieces', async (kind, outcome) => {
    const pieces = ['"密钥 ', '\\"quoted\\" ', '😀"'];
    let asked = 0;
    const shell = (message) => {
      if (!message.startsWith('piece ')) return `2${kind}17`;
      expect(message).toBe('piece 17');
      const at = asked++;
      // Later requests are answered sooner.
      return new Promise((resolve) => setTimeout(() => resolve(pieces[at] ?? ''), 20 - 3 * at));
    };
    const { invoke } = bridge({ shell });
    await expect(invoke('list_items', {}))[outcome].toBe('密钥 "quoted" 😀');
  });

  it('a piece that fails fails the call', async () => {
    const shell = (message) => {
      if (!message.startsWith('piece ')) return '215';
      throw new Error('the command stopped halfway');
    };
    const { invoke } = bridge({ shell });
    await expect(invoke('read_file_base64', { fileId: 1 })).rejects.toBe('the command stopped halfway');
  });
});
