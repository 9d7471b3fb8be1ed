// Moving a recovery file between the program and the user's disk through the file dialogs.
// Both commands wait for the dialog inside the call; no lock of AppState is held while a dialog
// is open. A missing dialogs service counts as a cancelled dialog.
#pragma once

#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "common/result.h"
#include "platform/file_dialogs.h"

namespace zk::app {

inline constexpr const char* kSaveCancelledText = "已取消保存";
inline constexpr const char* kOpenCancelledText = "已取消选择";
inline constexpr const char* kRecoveryFileInitialName = "Kestrova Zandell恢复文件.key";

// The options of the two dialogs: titles, the one "恢复文件" filter, default extension "key",
// and the initial name for saving.
platform::FileDialogOptions save_dialog_options();
platform::FileDialogOptions open_dialog_options();

// Writes `content` byte for byte to the chosen file (mode 0600); returns its path as text.
Result<std::string> save_recovery_file(platform::FileDialogs* dialogs, const std::string& content);

// Removes the password with a chosen recovery file and unlocks the data in DPAPI mode.
Status recover_with_file(AppState& state, platform::FileDialogs* dialogs);

}  // namespace zk::app
