// The program's process as a whole, through the test host: a key file that is not a file stops
// the start at once, and a crash while the vault is open leaves no core file holding its keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/host_helpers.h"
#include "support/host_client.h"
#include "support/temp_home.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// The host's start waits at most a minute before it is stopped (SIGKILL): one that ends on its
// own with status 1 did not wait for the FIFO's writer.
TEST(ProcessSafety, AKeyFileThatIsAFifoStopsTheStartAtOnceWithAClearError) {
  test::TempHome home;
  fs::create_directories(home.app_data_dir());
  ASSERT_EQ(::mkfifo((home.app_data_dir() / "vault.key").c_str(), 0600), 0);
  test::TestHost host(home.root());
  ASSERT_FALSE(host.running());
  EXPECT_TRUE(WIFEXITED(host.startup_status()) && WEXITSTATUS(host.startup_status()) == 1)
      << "status " << host.startup_status();
  EXPECT_NE(host.startup_error().find("Failed to setup app: 读取密钥文件失败: 不是普通文件"),
            std::string::npos)
      << host.startup_error();
  EXPECT_EQ(fs::status(home.app_data_dir() / "vault.key").type(), fs::file_type::fifo);
}

// Core files as generous as `ulimit -c unlimited` makes them, written into the folder the host
// runs in (the system's core_pattern decides where; "core" here means that folder). Restored at
// the end, as the test program's other tests run in the same process.
class CoreFilesAllowed {
 public:
  CoreFilesAllowed() {
    ::getrlimit(RLIMIT_CORE, &saved_);
    struct rlimit unlimited = saved_;
    unlimited.rlim_cur = saved_.rlim_max;
    ::setrlimit(RLIMIT_CORE, &unlimited);
    allowed_ = saved_.rlim_max > 0;
    saved_dir_ = fs::current_path();
    // The host is found through ZK_BUILD_DIR, else in the current folder, which is about to move.
    if (std::getenv("ZK_BUILD_DIR") == nullptr) {
      ::setenv("ZK_BUILD_DIR", saved_dir_.c_str(), 1);
      set_build_dir_ = true;
    }
    fs::create_directories(home_.root() / "cwd");
    fs::current_path(home_.root() / "cwd");
  }
  ~CoreFilesAllowed() {
    fs::current_path(saved_dir_);
    if (set_build_dir_) ::unsetenv("ZK_BUILD_DIR");
    ::setrlimit(RLIMIT_CORE, &saved_);
  }
  bool allowed() const { return allowed_; }
  fs::path folder() const { return home_.root() / "cwd"; }
  const test::TempHome& home() const { return home_; }

 private:
  test::TempHome home_;
  struct rlimit saved_ {};
  bool allowed_ = false;
  fs::path saved_dir_;
  bool set_build_dir_ = false;
};

// The core-file limit the process runs with, from /proc/PID/limits: "soft hard".
std::string core_limit_of(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max core file size")) continue;
    std::istringstream fields(line.substr(std::string_view("Max core file size").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "not found";
}

TEST(ProcessSafety, ACrashWhileTheVaultIsOpenWritesNoCoreFile) {
  CoreFilesAllowed cores;
  if (!cores.allowed()) GTEST_SKIP() << "core files are forbidden to this test program already";
  test::TestHost host(cores.home().root());
  ASSERT_TRUE(host.running()) << host.startup_error();
  ASSERT_TRUE(test::expect_ok(host.invoke("open_vault")).is_null());
  // The data key, the password and a key derived from it are in the host's memory now.
  test::expect_ok(host.invoke("set_password", test::password_args("correct horse")));
  EXPECT_EQ(core_limit_of(host.pid()), "0 0");

  const int status = host.end_with(SIGABRT);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
  EXPECT_FALSE(WCOREDUMP(status));
  EXPECT_TRUE(fs::is_empty(cores.folder()));
}

}  // namespace
}  // namespace zk
