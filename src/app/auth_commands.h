// Unlocking and changing how the data key is protected. The data key itself never changes here,
// only its wrapping in the key file, so the database and stored attachments stay readable.
// Lock order: open_vault and verify_password hold `db` for the whole body, take `vault` inside it
// and `dek` after the database work; the protection changes take `dek` only inside current_dek
// and then hold `vault`, never `db`. The key file is written before the record in memory
// changes, so memory and disk always agree.
#pragma once

#include <string>

#include "app/app_state.h"
#include "common/result.h"

namespace zk::app {

inline constexpr const char* kPasswordModeText = "当前为密码模式";
inline constexpr const char* kWrongPasswordText = "密码错误";

// DPAPI-mode unlock; a second call answers at once.
Status open_vault(AppState& state);
// Password-mode unlock; once unlocked only checks the password.
Status verify_password(AppState& state, const std::string& password);
// Sets or replaces the password; returns the recovery-file text.
Result<std::string> set_password(AppState& state, const std::string& password);
// Back to DPAPI mode after checking the password against the held data key.
Status remove_password(AppState& state, const std::string& password);
// A new recovery key (voiding older files); returns the recovery-file text.
Result<std::string> generate_recovery_file(AppState& state, const std::string& password);

}  // namespace zk::app
