// A default application for tests of opening files: a desktop entry whose handler is a small
// script recording the arguments it was started with (and a copy of the file it was given), made
// the user's default for a few types through mimeapps.list. Points XDG_DATA_HOME and
// XDG_CONFIG_HOME at `root` for its own life and restores them afterwards.
//
// GLib reads those variables once per process, so the recorder only works in a process whose
// GLib has not looked them up yet; `active()` says whether it does (ctest runs every test in a
// process of its own).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zk::test {

struct RecordedLaunch {
  std::vector<std::string> args;  // the handler's arguments, as received
  std::string content;            // what the file named by the first argument held
};

class DefaultAppRecorder {
 public:
  explicit DefaultAppRecorder(const std::filesystem::path& root);
  ~DefaultAppRecorder();
  DefaultAppRecorder(const DefaultAppRecorder&) = delete;
  DefaultAppRecorder& operator=(const DefaultAppRecorder&) = delete;

  bool active() const;

  // The next launch, waiting up to `timeout` for the handler to finish recording; the record
  // is consumed, so the following call waits for a new launch.
  std::optional<RecordedLaunch> wait_for_launch(std::chrono::milliseconds timeout);

 private:
  std::filesystem::path root_;
  std::filesystem::path record_dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

}  // namespace zk::test
