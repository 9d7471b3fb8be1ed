// The program's file dialogs: GTK's native file chooser, which goes through the desktop portal
// when the session has one. Each dialog is modal without an owner window and runs to completion
// in a nested main loop on the main thread; called from a command's worker thread, the call
// hands the dialog to the main thread and waits there. Any failure to create or show it is
// answered as a cancel. Nothing chosen stays in the desktop's recent files.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file_dialogs.h"
#include "platform/recent_files.h"

namespace zk::platform {

class GtkFileDialogs : public FileDialogs {
 public:
  GtkFileDialogs() = default;
  ~GtkFileDialogs() override;
  GtkFileDialogs(const GtkFileDialogs&) = delete;
  GtkFileDialogs& operator=(const GtkFileDialogs&) = delete;
  std::optional<std::filesystem::path> save_file(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> open_file(const FileDialogOptions& options) override;

 private:
  // Made on the main thread with the first dialog; what the dialogs chose stays out of the
  // desktop's recent files.
  std::unique_ptr<RecentFiles> recent_;
};

// `path` with "." + `extension` appended when its file name has no extension (and `extension`
// is not empty), as a save dialog does with a typed name.
std::filesystem::path with_default_extension(const std::filesystem::path& path,
                                             std::string_view extension);

}  // namespace zk::platform
