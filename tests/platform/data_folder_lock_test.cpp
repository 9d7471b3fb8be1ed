#include "platform/data_folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/refused_calls.h"
#include "support/temp_home.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

class DataFolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }
  fs::path lock_path() const { return folder_ / "zandell.lock"; }
  test::TempHome home_;
  fs::path folder_ = home_.app_data_dir();
};

TEST_F(DataFolderLockTest, HeldByOneAtATime) {
  {
    auto first = DataFolderLock::acquire(folder_);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value());
    auto second = DataFolderLock::acquire(folder_);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::string(kDataFolderInUseText) + folder_.string());
    // Moving the lock keeps it held.
    DataFolderLock moved = std::move(**first);
    EXPECT_FALSE(DataFolderLock::acquire(folder_));
  }
  // Released with its holder: the lock file left behind keeps no one out.
  auto again = DataFolderLock::acquire(folder_);
  ASSERT_TRUE(again && again->has_value());
  struct stat st {};
  ASSERT_EQ(::lstat(lock_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The user's own link in place of the lock file is never followed; the folder just cannot be
// locked.
TEST_F(DataFolderLockTest, ALinkOfTheUsersInPlaceOfTheLockFileIsNotFollowed) {
  const fs::path elsewhere = home_.root() / "elsewhere";
  fs::create_symlink(elsewhere, lock_path());
  auto lock = DataFolderLock::acquire(folder_);
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_FALSE(lock->has_value());
  EXPECT_FALSE(fs::exists(elsewhere));
}

// Where the file system refuses the lock or the lock file, the folder is simply not locked: no
// error, and the next start can lock it once it can.
TEST_F(DataFolderLockTest, AFolderThatCannotBeLockedGivesNoLockAndNoError) {
  struct Case {
    test::RefusedCall call;
    int code;
  };
  const Case cases[] = {
      {test::RefusedCall::kFlock, ENOLCK},        {test::RefusedCall::kFlock, EOPNOTSUPP},
      {test::RefusedCall::kOpenCreating, EROFS},  {test::RefusedCall::kOpenCreating, ENOSPC},
      {test::RefusedCall::kOpenCreating, EDQUOT}, {test::RefusedCall::kOpenCreating, EACCES},
  };
  for (const auto& [call, code] : cases) {
    std::error_code ignored;
    fs::remove(lock_path(), ignored);
    std::string why;
    Result<std::optional<DataFolderLock>> lock = fail("not run");
    if (!test::run_with_refused_call(
            call, code, [&] { lock = DataFolderLock::acquire(folder_); }, why)) {
      GTEST_SKIP() << why;
    }
    const std::string what = test::describe(call) + " refused with " + std::to_string(code);
    ASSERT_TRUE(lock) << what << ": " << lock.error();
    EXPECT_FALSE(lock->has_value()) << what;
  }
  auto lock = DataFolderLock::acquire(folder_);
  EXPECT_TRUE(lock && lock->has_value());
}

// A lock file of another user's (or a link of theirs in its place) is no copy of ours: their
// lock, held or not, is refused as theirs and never blamed on a running copy.
TEST_F(DataFolderLockTest, ALockFileOfAnotherUserIsRefusedAsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  const fs::path theirs = home_.root() / "theirs";
  test::write_file(theirs, "");
  ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  const int held = ::open(theirs.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::vector<int> holders;
  const auto plant_held_file = [&] {
    fs::copy_file(theirs, lock_path());
    ASSERT_EQ(::chown(lock_path().c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chmod(lock_path().c_str(), 0666), 0);
    const int fd = ::open(lock_path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    holders.push_back(fd);
  };
  const auto plant_their_link = [&] {
    fs::create_symlink(theirs, lock_path());
    ASSERT_EQ(::lchown(lock_path().c_str(), kOtherUser, kOtherUser), 0);
  };
  const auto plant_own_link_to_theirs = [&] { fs::create_symlink(theirs, lock_path()); };
  const std::pair<const char*, std::function<void()>> plants[] = {
      {"their held lock file", plant_held_file},
      {"their link", plant_their_link},
      {"the user's link to their file", plant_own_link_to_theirs},
  };
  for (const auto& [what, plant] : plants) {
    std::error_code ignored;
    fs::remove(lock_path(), ignored);
    plant();
    auto lock = DataFolderLock::acquire(folder_);
    ASSERT_FALSE(lock) << what;
    EXPECT_EQ(lock.error(), "拒绝使用其他用户的文件: " + lock_path().string()) << what;
  }
  for (int fd : holders) ::close(fd);
  ::close(held);
}

}  // namespace
}  // namespace zk::platform
