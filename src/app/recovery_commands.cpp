#include "app/recovery_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/os_error.h"
#include "common/utf8.h"
#include "platform/folders.h"
#include "platform/gtk_file_dialogs.h"
#include "platform/leftover_files.h"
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
constexpr const char* kNotRegularText = platform::kNotRegularFileText;
// As many symbolic links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

platform::FileDialogOptions dialog_options(const char* title, const char* initial_name) {
  platform::FileDialogOptions options;
  options.title = title;
  options.filters.push_back({"恢复文件", {"key", "json"}});
  options.default_extension = "key";
  options.initial_name = initial_name;
  return options;
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  return {};
}

// Where a write to `path` lands: a symbolic link (or a chain of them) is followed to the file it
// names, which need not exist yet, so saving over a link updates the file the user keeps there.
Result<std::filesystem::path> write_target(std::filesystem::path path) {
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      return fail(os_error_text(errno));
    }
    if (!S_ISLNK(info.st_mode)) {
      // Only a file can be replaced; a FIFO or a device would take the recovery key elsewhere.
      if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
      if (!S_ISREG(info.st_mode)) return fail(kNotRegularText);
      return path;
    }
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
    if (ec) return fail(os_error_text(ec.value()));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return fail(os_error_text(ELOOP));
}

// Writes through a private temporary file beside the target and renames it over, so a failed write
// never leaves a truncated recovery file where a good one was. The temporary holds the recovery
// key, so its random name is noted in the data folder before it is created, until it is renamed
// or removed: a start after a crash in between shreds exactly it. Without a note (a data folder
// that takes no writes), or when the folder does not let us create a file beside it, the chosen
// file itself is written.
Status write_private_file(const std::filesystem::path& chosen, std::string_view content) {
  auto target = write_target(chosen);
  if (!target) return fail(std::move(target.error()));
  const std::filesystem::path& path = *target;

  if (auto data_dir = platform::app_data_dir()) {
    auto noted =
        platform::create_noted_file(*data_dir, path.parent_path(), path.filename().string() + ".",
                                    platform::LeftoverKind::kSecret);
    if (noted) {
      const std::string temp = noted->path.string();
      Status written = write_all(noted->fd, content);
      if (::close(noted->fd) != 0 && written) written = fail(os_error_text(errno));
      if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
        written = fail(os_error_text(errno));
      }
      if (!written) platform::shred_file(temp);
      return written;
    }
  }
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  Status written = {};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    written = fail(os_error_text(errno));
  } else if (!S_ISREG(info.st_mode)) {
    written = fail(kNotRegularText);
  }
  if (written && ::fchmod(fd, 0600) != 0) written = fail(os_error_text(errno));
  if (written) written = write_all(fd, content);
  if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
  return written;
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
