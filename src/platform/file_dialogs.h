// Native open and save dialogs, behind an interface so tests can script the answers.
// A dialog runs to completion inside the call (a nested main loop on the main thread).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zk::platform {

struct FileFilter {
  std::string label;                    // e.g. "恢复文件"
  std::vector<std::string> extensions;  // without the dot, e.g. {"key", "json"}
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_extension;  // appended (with a dot) to a saved name that has none
  std::string initial_name;       // save dialogs only; empty for none
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen path, or nullopt for a cancel or any failure of the dialog itself.
  virtual std::optional<std::filesystem::path> save_file(const FileDialogOptions& options) = 0;
  virtual std::optional<std::filesystem::path> open_file(const FileDialogOptions& options) = 0;
};

}  // namespace zk::platform
