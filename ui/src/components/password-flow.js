// Setting a first access password with its recovery file, as the welcome tour and 设置 both offer it:
// the checks of the two boxes, the commands in their order, and the texts both pages show. A password
// is only kept once its recovery file is saved: without the file a forgotten password would lock the
// user out of their data for good.
//
// What each outcome does to the page (a notice, a step on, a card swapped) is the page's own, given as
// hooks; `target` says where the focus goes once the notice is closed: 'new' or 'confirm' (the box it
// asks to fill) or 'retry' (设置密码, which lost the focus while it was disabled).
import { ref } from 'vue';
import { api } from '../api.js';
import { errorText } from './error-text.js';

export const MIN_PASSWORD_LENGTH = 6;

export const TOO_SHORT = '密码长度至少 6 位';
export const MISMATCH = '两次输入的密码不一致';
export const UNDONE = ['已取消保存恢复文件，密码设定已撤销。', '', '为安全起见，设定密码时必须保存恢复文件。'].join('\n');
export const STILL_SET = ['访问密码仍然有效，但尚未保存恢复文件。', '请点击「保存恢复文件」保存。'];
export const SAVE_RECOVERY = '保存恢复文件';

export const withHint = (text, hint) => [text, '', ...hint].join('\n');
export const setButtonText = (busy) => (busy ? '设置中…' : '设置密码');

/**
 * @param {object} on the page's answers to each outcome:
 *   notify(text, target)     a refusal or a failure to show;
 *   started()                the commands begin;
 *   created()                the back end holds the new password, its file not yet saved;
 *   saved(path)              the recovery file is saved where the user chose;
 *   undone()                 the file was not saved, and the password is removed again;
 *   kept(recoveryText, err)  removing it failed too: the password stays and its file is unsaved.
 */
export function usePasswordFlow(on) {
  const newPassword = ref('');
  const confirmPassword = ref('');
  const busy = ref(false);

  async function setPassword() {
    if (busy.value) return;
    const password = newPassword.value;
    if (password.length < MIN_PASSWORD_LENGTH) {
      on.notify(TOO_SHORT, 'new');
      return;
    }
    if (confirmPassword.value !== password) {
      on.notify(MISMATCH, 'confirm');
      return;
    }
    busy.value = true;
    on.started?.();
    try {
      const recoveryText = await api.setPassword(password);
      on.created?.();
      let savedPath;
      let saved = true;
      try {
        savedPath = await api.saveRecoveryFile(recoveryText);
      } catch {
        saved = false;
      }
      if (saved) {
        on.saved(savedPath);
        return;
      }
      try {
        await api.removePassword(password);
      } catch (e) {
        await on.kept(recoveryText, e);
        return;
      }
      on.undone();
    } catch (e) {
      on.notify(errorText(e), 'retry');
    } finally {
      busy.value = false;
    }
  }

  const clear = () => {
    newPassword.value = '';
    confirmPassword.value = '';
  };

  return { newPassword, confirmPassword, busy, setPassword, clear };
}
