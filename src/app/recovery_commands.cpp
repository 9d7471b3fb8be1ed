#include "app/recovery_commands.h"

#include <optional>

#include "common/utf8.h"
#include "platform/chosen_file.h"
#include "platform/folders.h"
#include "platform/gtk_file_dialogs.h"
#include "platform/private_files.h"
#include "store/database.h"
#include "store/orphan_sweep.h"
#include "vault/recovery.h"

namespace zk::app {
namespace {

constexpr const char* kWriteFailedPrefix = "写入恢复文件失败: ";
constexpr const char* kReadFailedPrefix = "读取恢复文件失败: ";
constexpr const char* kNotUtf8Text = "stream did not contain valid UTF-8";
// A recovery file is about 200 bytes; anything this large is not one, and reading it whole would
// only tie up memory.
constexpr std::size_t kMaxRecoveryFileSize = std::size_t{1} << 20;
constexpr const char* kTooLargeText = "文件过大，不是恢复文件";

platform::FileDialogOptions dialog_options(const char* title, const char* initial_name) {
  platform::FileDialogOptions options;
  options.title = title;
  options.filters.push_back({"恢复文件", {"key", "json"}});
  options.default_extension = "key";
  options.initial_name = initial_name;
  return options;
}

// The temporary beside the chosen file holds the recovery key, so its name is noted in the data
// folder while it exists: a start after a crash in between shreds exactly it.
Status write_private_file(const std::filesystem::path& chosen, std::string_view content) {
  auto data_dir = platform::app_data_dir();
  return platform::write_chosen_file(chosen, as_bytes(content),
                                     data_dir ? std::optional(*data_dir) : std::nullopt);
}

// The recovery file holds the recovery key: every copy of its text is wiped once it is not needed.
Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, {.max_size = kMaxRecoveryFileSize,
                                                .too_large_text = kTooLargeText,
                                                .links = platform::Links::kFollow});
  if (!bytes) return fail(std::move(bytes.error()));
  std::string text(as_text(*bytes));
  secure_wipe(bytes->data(), bytes->size());
  if (!is_valid_utf8(text)) {
    secure_wipe(text.data(), text.size());
    return fail(kNotUtf8Text);
  }
  return text;
}

}  // namespace

platform::FileDialogOptions save_dialog_options() {
  return dialog_options("保存恢复文件", kRecoveryFileInitialName);
}

platform::FileDialogOptions open_dialog_options() { return dialog_options("选择恢复文件", ""); }

Result<std::string> save_recovery_file(platform::FileDialogs* dialogs, const std::string& content) {
  const platform::FileDialogOptions options = save_dialog_options();
  std::optional<std::filesystem::path> chosen;
  if (dialogs != nullptr) chosen = dialogs->save_file(options);
  if (!chosen || chosen->empty()) return fail(kSaveCancelledText);
  const std::filesystem::path path =
      platform::with_default_extension(*chosen, options.default_extension);

  if (auto written = write_private_file(path, content); !written) {
    return fail(kWriteFailedPrefix + written.error());
  }
  return utf8_lossy(path.string());
}

Status recover_with_file(AppState& state, platform::FileDialogs* dialogs) {
  // The dialog runs before any lock is taken: commands that arrive meanwhile must not find AppState
  // held by a dialog waiting on the user.
  std::optional<std::filesystem::path> chosen;
  if (dialogs != nullptr) chosen = dialogs->open_file(open_dialog_options());
  if (!chosen || chosen->empty()) return fail(kOpenCancelledText);

  auto text = read_text_file(*chosen);
  if (!text) return fail(kReadFailedPrefix + text.error());
  auto material = parse_recovery_file(*text);
  secure_wipe(text->data(), text->size());
  if (!material) return fail(std::move(material.error()));

  SecretBytes dek;
  {
    auto vault = map_lock_error(state.vault);
    if (!vault) return fail(std::move(vault.error()));
    auto recovered = recover_dek(**vault, *material);
    if (!recovered) return fail(std::move(recovered.error()));
    dek = std::move(*recovered);
    if (auto switched = switch_to_dpapi(**vault, dek); !switched) return switched;
  }

  auto db = map_lock_error(state.db);
  if (!db) return fail(std::move(db.error()));
  auto connection = open_encrypted_database(state.data_dir, dek);
  if (!connection) return fail(std::move(connection.error()));
  if (state.holds_data_folder_lock) sweep_orphaned_files(connection->get(), state.files_dir);
  **db = std::move(*connection);
  {
    auto held = map_lock_error(state.dek);
    if (!held) return fail(std::move(held.error()));
    **held = std::move(dek);
  }
  state.password_unlocked.store(false);
  return {};
}

}  // namespace zk::app
