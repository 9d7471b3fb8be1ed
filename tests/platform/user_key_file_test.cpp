/*
 * Tests the file-backed user key. file_user_key(create) reads a 32-byte key from user.key in the
 * user config folder. Only when create is true and no file exists does it make the folder (0700)
 * and the key (0600). Content of the wrong size, or a FIFO in the key's place, is reported as
 * damage and left in place. Twelve forked processes that all create at once must end up with one
 * shared key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/folders.h"
#include "platform/user_key_store.h"
#include "support/child_run.h"
#include "support/hex.h"
#include "support/temp_home.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

// Returns only the permission bits. A failed stat leaves st zeroed, so a missing path reads as
// mode 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(UserKeyFile, IsCreatedPrivateOnceAndThenReused) {
  test::TempHome home;
  EXPECT_FALSE(file_user_key(false));  // nothing to read yet, and nothing made
  EXPECT_FALSE(fs::exists(user_config_dir()));

  auto first = file_user_key(true);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(mode_of(user_config_dir()), 0700u);
  EXPECT_EQ(mode_of(user_config_dir() / "user.key"), 0600u);
  EXPECT_EQ(fs::file_size(user_config_dir() / "user.key"), 32u);
  EXPECT_EQ(*file_user_key(false), *first);
  EXPECT_EQ(*file_user_key(true), *first);
}

TEST(UserKeyFile, DamagedKeyIsReportedNotReplaced) {
  test::TempHome home;
  fs::create_directories(user_config_dir());
  // One byte short of the 32 bytes a key has.
  std::ofstream(user_config_dir() / "user.key") << std::string(31, 'x');
  auto key = file_user_key(true);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "user key file is damaged");
  EXPECT_EQ(fs::file_size(user_config_dir() / "user.key"), 31u);
}

// A FIFO in the key's place is damage too, found without waiting for a writer (in a child,
// stopped should it wait); it is kept, as a replaced key would lose every blob made under it.
TEST(UserKeyFile, AFifoInTheKeysPlaceIsReportedAtOnce) {
  test::TempHome home;
  fs::create_directories(user_config_dir());
  const fs::path key_path = user_config_dir() / "user.key";
  ASSERT_EQ(::mkfifo(key_path.c_str(), 0600), 0);
  for (bool create : {false, true}) {
    auto answer = test::run_in_child([&] {
      auto key = file_user_key(create);
      return key ? std::string("a key") : key.error();
    });
    // Both the reading and the creating call must report damage, and neither may replace the FIFO.
    EXPECT_EQ(answer.value_or(answer.error()), "user key file is damaged") << "create " << create;
  }
  EXPECT_EQ(fs::status(key_path).type(), fs::file_type::fifo);
}

TEST(UserKeyFile, RacingFirstStartsAgreeOnOneKey) {
  test::TempHome home;
  constexpr int kRacers = 12;
  int pipes[kRacers][2];
  pid_t pids[kRacers];
  for (int i = 0; i < kRacers; ++i) {
    ASSERT_EQ(::pipe(pipes[i]), 0);
    pids[i] = ::fork();
    ASSERT_GE(pids[i], 0);
    // Each child writes its key as hex, or "error", into its own pipe, then leaves with _exit so
    // no test-framework teardown runs in it.
    if (pids[i] == 0) {
      auto key = file_user_key(true);
      std::string hex = key ? test::to_hex(*key) : "error";
      ssize_t ignored = ::write(pipes[i][1], hex.data(), hex.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(pipes[i][1]);
  }
  std::set<std::string> keys;
  for (int i = 0; i < kRacers; ++i) {
    char buf[128] = {};
    // The buffer takes up to 127 bytes, enough for 64 hex characters. A failed read counts as an
    // empty string.
    ssize_t got = ::read(pipes[i][0], buf, sizeof buf - 1);
    ::close(pipes[i][0]);
    ::waitpid(pids[i], nullptr, 0);
    keys.insert(std::string(buf, got > 0 ? got : 0));
  }
  // A single distinct value of 64 hex characters (32 bytes) means no racer failed or kept a key of
  // its own. The last check confirms the file holds that same key.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.begin()->size(), 64u);
  EXPECT_EQ(*keys.begin(), test::to_hex(*file_user_key(false)));
}

}  // namespace
}  // namespace zk::platform
