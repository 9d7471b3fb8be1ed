// The one maker of private folders: the folder is 0700 whatever the umask; the folders above it
// keep the system's usual mode when they are the user's shared ones and are private when they
// are the program's; a file in the way reads as each caller has always reported it.
#include "platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/files.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PrivateFolder : public ::testing::Test {
 protected:
  PrivateFolder() : old_umask_(::umask(022)) { fs::remove_all(dir_); }
  ~PrivateFolder() override {
    ::umask(old_umask_);
    fs::remove_all(dir_);
  }
  const fs::path dir_ = fs::temp_directory_path() / ("zk-private-" + std::to_string(::getpid()));
  mode_t old_umask_;
};

TEST_F(PrivateFolder, TheFolderIsPrivateAndItsParentsAsAsked) {
  struct Case {
    Parents parents;
    mode_t parent_mode;
  };
  for (const Case& c : {Case{Parents::kUsual, 0755}, Case{Parents::kPrivate, 0700}}) {
    fs::remove_all(dir_);
    const fs::path folder = dir_ / "shared" / "app";
    ASSERT_TRUE(create_private_folder(folder, c.parents));
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(dir_ / "shared"), c.parent_mode);
    // An existing folder is accepted as it is.
    fs::permissions(folder, fs::perms(0750));
    EXPECT_TRUE(create_private_folder(folder, c.parents));
    EXPECT_EQ(mode_of(folder), 0750u);
  }
}

TEST_F(PrivateFolder, AFileInTheWayFailsWithTheCallersText) {
  struct Case {
    Parents parents;
    const char* text;
  };
  for (const Case& c : {Case{Parents::kUsual, "File exists (os error 17)"},
                        Case{Parents::kPrivate, "Not a directory (os error 20)"}}) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    test::write_file(dir_ / "app", "mine");
    auto made = create_private_folder(dir_ / "app", c.parents);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.text);
    EXPECT_EQ(test::read_file(dir_ / "app"), "mine");
  }
}

}  // namespace
}  // namespace zk::platform
