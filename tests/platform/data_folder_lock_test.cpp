#include "platform/data_folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/files.h"
#include "support/temp_home.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

class DataFolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }
  test::TempHome home_;
  fs::path folder_ = home_.app_data_dir();
};

TEST_F(DataFolderLockTest, HeldByOneAtATime) {
  {
    auto first = DataFolderLock::acquire(folder_);
    ASSERT_TRUE(first) << first.error();
    auto second = DataFolderLock::acquire(folder_);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::string(kDataFolderInUseText) + folder_.string());
    // Moving the lock keeps it held.
    DataFolderLock moved = std::move(*first);
    EXPECT_FALSE(DataFolderLock::acquire(folder_));
  }
  // Released with its holder: the lock file left behind keeps no one out.
  EXPECT_TRUE(DataFolderLock::acquire(folder_));
  struct stat st {};
  ASSERT_EQ(::lstat((folder_ / "zandell.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataFolderLockTest, ALinkInPlaceOfTheLockFileIsRefusedAndNotFollowed) {
  const fs::path elsewhere = home_.root() / "elsewhere";
  fs::create_symlink(elsewhere, folder_ / "zandell.lock");
  auto lock = DataFolderLock::acquire(folder_);
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().starts_with("无法锁定数据目录: ")) << lock.error();
  EXPECT_FALSE(fs::exists(elsewhere));
}

}  // namespace
}  // namespace zk::platform
