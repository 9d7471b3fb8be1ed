#include "support/temp_home.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "config/identity.h"

namespace zk::test {
namespace {

// TMPDIR too: what a test, the code under test or a child of it (a death test's own run of the
// test binary) leaves in the temporary folder goes with the home.
constexpr const char* kVariables[][2] = {
    {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},  {"XDG_STATE_HOME", "state"},
    {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}, {"HOME", "home"},
    {"TMPDIR", "tmp"},
};

std::filesystem::path make_root() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zk-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  return pattern;
}

// WebKit's helper processes started by this one that are still running. The network process
// writes the page's local storage into the home when it winds down, after this process has gone,
// so a home removed before then comes back as a stray folder in the temporary folder.
std::vector<pid_t> running_webkit_helpers() {
  const std::string parent = std::to_string(::getpid());
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, ppid;
    // "pid (comm) state ppid ...": comm names the program, cut to 15 characters.
    if (!(stat >> pid >> name >> state >> ppid) || ppid != parent) continue;
    if (name.starts_with("(WebKit") && state != "Z") found.push_back(std::stoi(pid));
  }
  return found;
}

// Ends them before the home goes; a test's window is closed by then, so nothing of the test's
// is lost with them.
void end_webkit_helpers() {
  for (int tries = 0; tries < 100; ++tries) {
    const std::vector<pid_t> helpers = running_webkit_helpers();
    if (helpers.empty()) return;
    for (pid_t pid : helpers) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

TempHome::TempHome() : root_(make_root()) {
  for (const auto& [name, folder] : kVariables) {
    const char* old = std::getenv(name);
    saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    std::filesystem::path dir = root_ / folder;
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    ::setenv(name, dir.c_str(), 1);
  }
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_env_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  end_webkit_helpers();
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(root_.c_str(), 0700);
  std::filesystem::remove_all(root_, ignored);
}

void TempHome::isolate_session_bus() {
  constexpr const char* kBus = "DBUS_SESSION_BUS_ADDRESS";
  if (!saved_env_.contains(kBus)) {
    const char* old = std::getenv(kBus);
    saved_env_[kBus] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  ::unsetenv(kBus);
}

std::filesystem::path TempHome::app_data_dir() const {
  return data_home() / std::string(config::kIdentifier);
}

}  // namespace zk::test
