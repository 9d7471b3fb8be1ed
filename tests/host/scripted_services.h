// The test host's stand-ins for the platform pieces a test cannot drive: file dialogs that take
// their answers from a queue the test fills over HTTP, and an opener that only records the paths it
// is given. Used on the host's main thread only.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/file_dialogs.h"
#include "platform/file_opener.h"

namespace zk::test_host {

class ScriptedFileDialogs : public platform::FileDialogs {
 public:
  // One answer per coming dialog: a path, or nullopt for a cancel.
  void queue(std::optional<std::filesystem::path> answer) { answers_.push_back(std::move(answer)); }

  // Each takes the next queued answer; an empty queue cancels. A saved name without an extension
  // gets the default one, as the real save dialog gives it.
  std::optional<std::filesystem::path> save_file(
      const platform::FileDialogOptions& options) override;
  std::optional<std::filesystem::path> open_file(
      const platform::FileDialogOptions& options) override;

 private:
  std::optional<std::filesystem::path> next();
  std::deque<std::optional<std::filesystem::path>> answers_;
};

class RecordingFileOpener : public platform::FileOpener {
 public:
  Status open_path(const std::filesystem::path& path) override;
  const std::vector<std::filesystem::path>& opened() const { return opened_; }

 private:
  std::vector<std::filesystem::path> opened_;
};

}  // namespace zk::test_host
