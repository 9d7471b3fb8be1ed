// The page and relay scripts together in one document, against a fake shell: the relay's
// messages go to `shell` and the page's uploads to `fetch`. Sizes are small, so a few bytes
// show how pieces and lanes go.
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
  kReplyUpload: '3',
  kPieceRequest: 'piece ',
  kDropRequest: 'drop ',
  kCallEvent: 'z:call',
  kReplyEvent: 'z:reply:',
  kDropEvent: 'z:drop',
  kMessageHandlerName: 'zandell',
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

function bridge({ shell, fetch = async () => ({ status: 202 }) }) {
  const document = new EventTarget();
  const messages = [];
  const relayWindow = {
    webkit: {
      messageHandlers: {
        zandell: {
          postMessage: async (text) => {
            const [key, ...rest] = text.split('\n');
            if (key !== VALUES.key) throw new Error('wrong key');
            const message = rest.join('\n');
            messages.push(message);
            return shell(message);
          },
        },
      },
    },
    addEventListener() {},
  };
  new Function('window', 'document', 'CustomEvent', 'Element', fill(relaySource))(
    relayWindow, document, TestEvent, class {});
  const page = { fetch };
  new Function('window', 'document', 'CustomEvent', fill(pageSource))(page, document, TestEvent);
  return { invoke: page.__ZANDELL__.invoke, messages };
}

// The shell's side of uploads: answers 202 until every declared byte has come, then `answer`.
function uploadShell({ total, answer = { status: 200, text: 'null' }, fail }) {
  const pieces = [];
  let received = 0;
  let underWay = 0;
  let mostUnderWay = 0;
  const fetch = async (url, { headers, body }) => {
    underWay += 1;
    mostUnderWay = Math.max(mostUnderWay, underWay);
    pieces.push({ url, ticket: headers['X-Upload'], part: Number(headers['X-Part']),
      offset: Number(headers['X-Offset']), bytes: Array.from(body) });
    await tick();
    underWay -= 1;
    if (fail) throw new Error(fail);
    received += body.byteLength;
    const reply = received === total ? answer : { status: 202 };
    return { status: reply.status, text: async () => reply.text };
  };
  return { fetch, pieces, mostUnderWay: () => mostUnderWay };
}

describe('uploads', () => {
  it('sends each array in pieces a few at a time, and takes the answer of the one that completes them', async () => {
    const wire = uploadShell({ total: 11, answer: { status: 200, text: '{"stored":true}' } });
    const { invoke, messages } = bridge({ shell: () => '3ticket', fetch: wire.fetch });
    const bytes = Uint8Array.from({ length: 10 }, (_, i) => i);
    const answer = await invoke('add_file', { itemId: 4, bytes, tail: new Uint8Array([7]) });
    expect(answer).toEqual({ stored: true });
    expect(messages).toEqual(['"add_file"\n[["bytes",10],["tail",1]]\n{"itemId":4}\n']);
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
    const wire = uploadShell({ total: 4, answer: { status: 422, text: '"too large"' } });
    const { invoke } = bridge({ shell: () => '3ticket', fetch: wire.fetch });
    await expect(invoke('add_file', { bytes: new Uint8Array(20) })).rejects.toBe('too large');
    // The two lanes had one piece each under way; nothing went after the answer.
    expect(wire.pieces.map((p) => p.offset)).toEqual([0, 4]);
  });

  it.each([
    ['a piece cannot be sent', { fail: 'Load failed' }, 'Load failed'],
    ['no piece is answered', { total: -1 }, 'invalid bridge call: the upload was not answered'],
  ])('tells the shell to end the call when %s', async (_, wire, error) => {
    const { fetch } = uploadShell(wire);
    const { invoke, messages } = bridge({ shell: (m) => (m.startsWith('"') ? '3t1' : ''), fetch });
    await expect(invoke('add_file', { bytes: new Uint8Array(6) })).rejects.toBe(error);
    await tick();
    expect(messages.slice(1)).toEqual(['drop t1']);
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
