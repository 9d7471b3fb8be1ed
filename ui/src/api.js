// The command client: the only way any component reaches the back end.
//
// Every function is a thin wrapper over the shell's bridge,
// `window.__ZANDELL__.invoke(cmd, args)`, which resolves with the command's
// JSON reply and rejects with its error text (a string). The client passes
// both on unchanged; callers show a rejection as it comes.

const BRIDGE_MISSING = 'Kestrova Zandell 后端不可用';

// Looked up at call time: the shell injects the bridge before the page runs,
// and tests install a mock of their own.
function bridge() {
  return typeof window === 'undefined' ? undefined : window.__ZANDELL__;
}

function invoke(cmd, args = {}) {
  const b = bridge();
  if (!b || typeof b.invoke !== 'function') return Promise.reject(BRIDGE_MISSING);
  try {
    return Promise.resolve(b.invoke(cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
}

export function listItems(category, search) {
  // The back end treats null as "no filter"; an empty text would match
  // everything too, but the protocol wants no value rather than an empty one.
  return invoke('list_items', { category, search: search ? search : null });
}

export function getItem(id) {
  return invoke('get_item', { id });
}

export function createItem(input) {
  return invoke('create_item', { input }).then((reply) => reply.id);
}

export function updateItem(id, input) {
  return invoke('update_item', { id, input });
}

export function deleteItem(id) {
  return invoke('delete_item', { id });
}

export function listCustomFields(category) {
  return invoke('list_custom_fields', { category });
}

export function saveCustomField(def) {
  return invoke('save_custom_field', { def });
}

export function deleteCustomField(id, category, fieldKey) {
  return invoke('delete_custom_field', { id, category, fieldKey });
}

export function listFiles(itemId) {
  return invoke('list_files', { itemId });
}

export function addFile(itemId, fileName, bytes) {
  // The shell carries a Uint8Array in binary, so hand it one whatever buffer
  // kind the caller read the file into.
  let data = bytes;
  if (!(data instanceof Uint8Array)) {
    data = ArrayBuffer.isView(data)
      ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
      : new Uint8Array(data);
  }
  return invoke('add_file', { itemId, fileName, bytes: data });
}

export function deleteFile(fileId) {
  return invoke('delete_file', { fileId });
}

export function readFileBase64(fileId) {
  return invoke('read_file_base64', { fileId });
}

export function openFile(fileId) {
  return invoke('open_file', { fileId });
}

export function getAuthState() {
  return invoke('get_auth_state');
}

export function openVault() {
  return invoke('open_vault');
}

export function verifyPassword(password) {
  return invoke('verify_password', { password });
}

export function setPassword(password) {
  return invoke('set_password', { password });
}

export function removePassword(password) {
  return invoke('remove_password', { password });
}

export function generateRecoveryFile(password) {
  return invoke('generate_recovery_file', { password });
}

export function saveRecoveryFile(content) {
  return invoke('save_recovery_file', { content });
}

export function recoverWithFile() {
  return invoke('recover_with_file');
}

export const api = Object.freeze({
  listItems,
  getItem,
  createItem,
  updateItem,
  deleteItem,
  listCustomFields,
  saveCustomField,
  deleteCustomField,
  listFiles,
  addFile,
  deleteFile,
  readFileBase64,
  openFile,
  getAuthState,
  openVault,
  verifyPassword,
  setPassword,
  removePassword,
  generateRecoveryFile,
  saveRecoveryFile,
  recoverWithFile,
});

export default api;

// The window commands of the shell's own title bar. They are not part of the
// program's command set, and their failures mean nothing to the user.
export function windowCommand(name) {
  const b = bridge();
  invoke(`plugin:window|${name}`, { label: b ? b.label : undefined }).catch(() => {});
}
