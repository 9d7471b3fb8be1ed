import { afterEach, describe, expect, it } from 'vitest';
import * as module from './api.js';
import { api } from './api.js';
import { installBridge, removeBridge } from './components/testing/mock-bridge.js';

const input = { category: 'photo', title: 't' };
const def = { category: 'photo', field_key: 'k', label: 'L', field_type: 'text' };

// function, call arguments, command, argument object the bridge must receive
const TABLE = [
  ['listItems', ['photo', 'abc'], 'list_items', { category: 'photo', search: 'abc' }],
  ['getItem', [7], 'get_item', { id: 7 }],
  ['createItem', [input], 'create_item', { input }],
  ['updateItem', [7, input], 'update_item', { id: 7, input }],
  ['deleteItem', [7], 'delete_item', { id: 7 }],
  ['listCustomFields', ['photo'], 'list_custom_fields', { category: 'photo' }],
  ['saveCustomField', [def], 'save_custom_field', { def }],
  ['deleteCustomField', [3, 'photo', 'k'], 'delete_custom_field', { id: 3, category: 'photo', fieldKey: 'k' }],
  ['listFiles', [7], 'list_files', { itemId: 7 }],
  ['deleteFile', [9], 'delete_file', { fileId: 9 }],
  ['readFileBase64', [9], 'read_file_base64', { fileId: 9 }],
  ['openFile', [9], 'open_file', { fileId: 9 }],
  ['getAuthState', [], 'get_auth_state', {}],
  ['openVault', [], 'open_vault', {}],
  ['verifyPassword', [' pw '], 'verify_password', { password: ' pw ' }],
  ['setPassword', ['secret'], 'set_password', { password: 'secret' }],
  ['removePassword', ['secret'], 'remove_password', { password: 'secret' }],
  ['generateRecoveryFile', ['secret'], 'generate_recovery_file', { password: 'secret' }],
  ['saveRecoveryFile', ['{"a":1}'], 'save_recovery_file', { content: '{"a":1}' }],
  ['recoverWithFile', [], 'recover_with_file', {}],
];

afterEach(removeBridge);

describe('command client', () => {
  it.each(TABLE)('%s sends %s', async (fn, callArgs, cmd, expected) => {
    const bridge = installBridge({ [cmd]: () => (cmd === 'create_item' ? { id: 1 } : 'reply') });
    await api[fn](...callArgs);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    expect(bridge.invoke).toHaveBeenCalledWith(cmd, expected);
  });

  it('holds exactly the 21 functions in one frozen object', () => {
    expect(Object.isFrozen(api)).toBe(true);
    expect(Object.keys(api).sort()).toEqual([...TABLE.map(([fn]) => fn), 'addFile'].sort());
    for (const name of Object.keys(api)) expect(api[name]).toBe(module[name]);
  });

  it.each([[''], [undefined], [null]])('listItems sends null for the search %j', async (search) => {
    const bridge = installBridge({ list_items: () => [] });
    await api.listItems('credential', search);
    expect(bridge.argsOf('list_items')).toEqual([{ category: 'credential', search: null }]);
  });

  it('createItem resolves with the number of the new id, not the reply object', async () => {
    installBridge({ create_item: () => ({ id: 42 }) });
    await expect(api.createItem(input)).resolves.toBe(42);
  });

  it.each([
    ['a Uint8Array', () => new Uint8Array([1, 2, 255])],
    ['an ArrayBuffer', () => new Uint8Array([1, 2, 255]).buffer],
    ['a plain array', () => [1, 2, 255]],
  ])('addFile hands the bridge a Uint8Array when given %s', async (_, make) => {
    const bridge = installBridge({ add_file: () => ({ id: 1 }) });
    await api.addFile(5, 'a.png', make());
    const [args] = bridge.argsOf('add_file');
    expect(args.itemId).toBe(5);
    expect(args.fileName).toBe('a.png');
    expect(args.bytes).toBeInstanceOf(Uint8Array);
    expect([...args.bytes]).toEqual([1, 2, 255]);
  });

  it('passes replies and rejection texts through unchanged', async () => {
    installBridge({ get_item: () => ({ id: 1, title: 'x' }), open_vault: () => Promise.reject('当前为密码模式') });
    await expect(api.getItem(1)).resolves.toEqual({ id: 1, title: 'x' });
    await expect(api.openVault()).rejects.toBe('当前为密码模式');
  });

  it('rejects instead of throwing when there is no bridge', async () => {
    removeBridge();
    await expect(api.getAuthState()).rejects.toEqual(expect.any(String));
  });

  it('window commands carry the window label and swallow failures', async () => {
    const bridge = installBridge();
    module.windowCommand('minimize');
    expect(bridge.invoke).toHaveBeenCalledWith('plugin:window|minimize', { label: 'main' });
    await Promise.resolve();
  });
});
