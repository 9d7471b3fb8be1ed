/*
 * Checks where the platform folder functions point inside the scratch home that TempHome sets up:
 * under the XDG base-directory variables when they are set, and under fallbacks in the home folder
 * when they are unset, empty or relative. The private temp folder is checked under TMPDIR when
 * XDG_RUNTIME_DIR is unset, with mode 0700.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_home.h"

namespace zk::platform {
namespace {

TEST(Folders, FollowTheBaseDirectoryVariables) {
  test::TempHome home;
  // Each folder is the matching base folder joined with the program's own folder name.
  EXPECT_EQ(app_data_dir().value(), home.data_home() / "com.kestrova.zandell");
  EXPECT_EQ(user_config_dir(), home.config_home() / "com.kestrova.zandell");
  EXPECT_EQ(state_dir(), home.state_home() / "com.kestrova.zandell");
  EXPECT_EQ(cache_dir(), home.cache_home() / "com.kestrova.zandell");
  EXPECT_EQ(private_temp_dir().value(), home.runtime_dir());
}

TEST(Folders, FallBackToHomeWhenVariablesAreUnsetOrRelative) {
  // The variables are unset, relative and empty in turn, and each one is expected to fall back to
  // its default under the home folder.
  test::TempHome home;
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  ::setenv("XDG_STATE_HOME", "", 1);
  EXPECT_EQ(app_data_dir().value(), home.root() / "home/.local/share/com.kestrova.zandell");
  EXPECT_EQ(user_config_dir(), home.root() / "home/.config/com.kestrova.zandell");
  EXPECT_EQ(state_dir(), home.root() / "home/.local/state/com.kestrova.zandell");
}

TEST(Folders, PrivateTempFolderWithoutRuntimeDir) {
  test::TempHome home;
  ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::path tmp = home.root() / "tmp";
  std::filesystem::create_directory(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  auto dir = private_temp_dir();
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->parent_path(), tmp);
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder of that name that others can enter is not used: a private one of ours is.
  ::chmod(dir->c_str(), 0755);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  auto instead = private_temp_dir();
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(instead) << instead.error();
  EXPECT_NE(*instead, *dir);
  EXPECT_EQ(instead->parent_path(), tmp);
  ASSERT_EQ(::lstat(instead->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace zk::platform
