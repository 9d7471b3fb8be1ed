/*
 * The scripted dialogs hand out queued answers in first-in order through next, which treats an
 * empty queue as a cancel. save_file also passes its answer through with_default_extension. The
 * opener appends each path to its list and reports success without opening anything.
 */
#include "scripted_services.h"

#include "platform/gtk_file_dialogs.h"

namespace zk::test_host {

std::optional<std::filesystem::path> ScriptedFileDialogs::next() {
  if (answers_.empty()) return std::nullopt;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::optional<std::filesystem::path> ScriptedFileDialogs::save_file(
    const platform::FileDialogOptions& options) {
  auto answer = next();
  if (!answer) return std::nullopt;
  return platform::with_default_extension(*answer, options.default_extension);
}

std::optional<std::filesystem::path> ScriptedFileDialogs::open_file(
    const platform::FileDialogOptions&) {
  return next();
}

Status RecordingFileOpener::open_path(const std::filesystem::path& path) {
  opened_.push_back(path);
  return {};
}

}  // namespace zk::test_host
