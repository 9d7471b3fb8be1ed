#include "support/default_app_recorder.h"
#include "support/files.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace zk::test {
namespace {

constexpr const char* kDesktopId = "zk-test-recorder.desktop";
constexpr const char* kTypes[] = {"text/plain", "application/pdf", "application/octet-stream",
                                  "image/png"};

// Missing parent folders are made first; a failed write is not reported.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

DefaultAppRecorder::DefaultAppRecorder(const std::filesystem::path& root)
    : root_(root), record_dir_(root / "recorded") {
  std::filesystem::create_directories(record_dir_);
  const std::filesystem::path script = root_ / "record-launch.sh";
  // The record appears in one rename, so a reader never sees half of it.
  write_text(script,
             "#!/bin/sh\n"
             "dir='" +
                 record_dir_.string() +
                 "'\n"
                 "printf '%s\\0' \"$@\" > \"$dir/args.tmp\"\n"
                 "cat -- \"$1\" > \"$dir/content\" 2>/dev/null\n"
                 "mv \"$dir/args.tmp\" \"$dir/args\"\n");
  ::chmod(script.c_str(), 0700);

  std::string types;
  std::string defaults = "[Default Applications]\n";
  // types becomes "text/plain;application/pdf;application/octet-stream;image/png;" for MimeType,
  // and each type gets one line naming the entry as its default.
  for (const char* type : kTypes) {
    types.append(type).append(";");
    defaults.append(type).append("=").append(kDesktopId).append("\n");
  }
  write_text(root_ / "data" / "applications" / kDesktopId,
             "[Desktop Entry]\nType=Application\nName=Launch recorder\nNoDisplay=true\n"
             "Exec=" +
                 script.string() + " %f\nMimeType=" + types + "\n");
  write_text(root_ / "config" / "mimeapps.list", defaults);

  for (const auto& [name, value] : {std::pair{"XDG_DATA_HOME", (root_ / "data").string()},
                                    std::pair{"XDG_CONFIG_HOME", (root_ / "config").string()}}) {
    const char* old = std::getenv(name);
    // A variable that was unset is saved as nullopt, so the destructor unsets it instead of
    // leaving the test's value behind.
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  // Without a session bus GIO would try to start one just to announce the launch.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    // Set only when absent and saved as nullopt so the destructor removes it; the address names a
    // socket inside root that is never made.
    saved_env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  }
}

DefaultAppRecorder::~DefaultAppRecorder() {
  for (const auto& [name, value] : saved_env_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

bool DefaultAppRecorder::active() const {
  // Compares the folders GLib actually uses with ours, which shows whether GLib read the variables
  // before the constructor changed them.
  return std::filesystem::path(g_get_user_data_dir()) == root_ / "data" &&
         std::filesystem::path(g_get_user_config_dir()) == root_ / "config";
}

std::optional<RecordedLaunch> DefaultAppRecorder::wait_for_launch(
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::filesystem::path args_path = record_dir_ / "args";
  // The args file exists only after the script's rename, so when it appears the content copy is
  // already complete; polling is every 20 ms.
  while (!std::filesystem::exists(args_path)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  RecordedLaunch launch;
  std::string args = test::read_file(args_path);
  std::stringstream split(args);
  // Splitting on NUL gives one entry per argument, and the final terminator adds no empty entry.
  for (std::string arg; std::getline(split, arg, '\0');) launch.args.push_back(arg);
  // Empty when cat could not read the file named by the first argument.
  launch.content = test::read_file(record_dir_ / "content");
  // Both files are removed so the next call waits for a fresh launch.
  std::filesystem::remove(args_path);
  std::filesystem::remove(record_dir_ / "content");
  return launch;
}

}  // namespace zk::test
