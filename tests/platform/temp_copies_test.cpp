/*
 * Tests plaintext temporary copies and the sweep that removes old ones. temp_copy_extension takes
 * the extension from the last path component. write_temp_copy creates kz_<32 hex>.<ext> with mode
 * 0600 and refuses an existing name or link. When XDG_RUNTIME_DIR is unset it falls back to a
 * private folder of its own under TMPDIR. remove_stale_temp_copies deletes only regular files of
 * that exact name shape that are older than the given age.
 */
#include "platform/temp_copies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "support/files.h"
#include "support/temp_home.h"

namespace zk::platform {
namespace {

// Sets both access and modification times to now minus seconds. AT_SYMLINK_NOFOLLOW ages a link
// itself rather than its target, which the sweep test needs for its planted link.
void age_file(const std::filesystem::path& path, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Two distinct names of the 32-hex shape that copy names require.
constexpr std::string_view kHexA = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kHexB = "fedcba9876543210fedcba9876543210";

TEST(TempCopyExtension, FollowsTheLastComponentAndItsLastPeriod) {
  struct Case {
    std::string_view name;
    std::string_view extension;
  };
  const Case cases[] = {
      {"scan", "bin"},       {"backup.tar.gz", "gz"},
      {".profile", "bin"},   {"..", "bin"},
      {".", "bin"},          {"", "bin"},
      {"report.PDF", "PDF"}, {"..a", "a"},
      {"name.", ""},         {"dir.d/scan", "bin"},
      {"a/b.txt", "txt"},    {"a\\b.docx", "docx"},
      {"a.b\\c", "bin"},     {"x.txt/", "txt"},
      {"x.txt/.", "txt"},    {"a.b/..", "bin"},
      {"scan 1.pdf", "pdf"}, {std::string_view("a.t\0x", 5), "bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(temp_copy_extension(c.name), c.extension) << "name: " << c.name;
  }
}

class TempCopies : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return home_.runtime_dir(); }
  test::TempHome home_;
};

TEST_F(TempCopies, CopyIsPrivateAndNamedFromTheUniqueHexAndExtension) {
  auto path = write_temp_copy(kHexA, "pdf", as_bytes("plain words"));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir() / ("kz_" + std::string(kHexA) + ".pdf"));
  EXPECT_EQ(test::read_file(*path), "plain words");
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(TempCopies, ExistingNameIsNeverReplacedOrFollowed) {
  ASSERT_TRUE(write_temp_copy(kHexA, "txt", as_bytes("first")));
  auto again = write_temp_copy(kHexA, "txt", as_bytes("second"));
  // A second write under the same hex fails with a message and leaves the first content in place.
  ASSERT_FALSE(again);
  EXPECT_FALSE(again.error().empty());
  EXPECT_EQ(test::read_file(dir() / ("kz_" + std::string(kHexA) + ".txt")), "first");

  // A link planted under the next name must not redirect the plaintext elsewhere.
  const auto target = home_.root() / "elsewhere";
  // A dangling link under the exact name the next write will use.
  std::filesystem::create_symlink(target, dir() / ("kz_" + std::string(kHexB) + ".txt"));
  EXPECT_FALSE(write_temp_copy(kHexB, "txt", as_bytes("secret")));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(TempCopies, WithoutRuntimeDirTheCopyGoesToAPrivateFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // Only the group and other permission bits of the parent (mode & 077) are checked here, since
  // the fallback folder's full path is not fixed by this test.
  auto path = write_temp_copy(kHexA, "bin", as_bytes("x"));
  ASSERT_TRUE(path) << path.error();
  struct stat st {};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << path->parent_path();
  std::filesystem::remove(*path);
}

// Without XDG_RUNTIME_DIR the copies go under the shared temporary folder, where any local user
// can take the program's usual folder name first. What they made there is never used nor
// touched; the copies go to a private folder of the program's own, the same one every time, and
// the sweep finds the copies of earlier runs in it.
TEST_F(TempCopies, WithoutRuntimeDirAFolderSomeoneElseMadeIsLeftAlone) {
  namespace fs = std::filesystem;
  ::unsetenv("XDG_RUNTIME_DIR");
  // Each case plants something under the usual folder name before the program first needs it.
  struct Planted {
    const char* name;
    mode_t mode;  // of the folder under the usual name (or behind the link)
    uid_t owner;  // its owner
    bool link;    // the usual name is a link to the folder
  };
  const uid_t me = ::getuid();
  const uid_t other = 65534;  // nobody
  const Planted cases[] = {
      {"another user's folder", 0700, other, false},
      {"a folder open to everyone", 0777, me, false},
      {"a link to a private folder", 0700, me, true},
      {"another user's link", 0700, other, true},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving ownership to another user needs root, so for a normal user those cases print a note
    // and are skipped rather than failed.
    if (c.owner != me && me != 0) {
      std::cout << "needs root to give a folder to another user: " << c.name << "\n";
      continue;
    }
    // Each case gets its own root, named by its index in cases (0 to 3).
    const fs::path root = home_.root() / std::to_string(&c - cases);
    const fs::path tmp = root / "tmp";
    fs::create_directories(tmp);
    // Written with a trailing slash, as sessions often set it.
    ::setenv("TMPDIR", (tmp.string() + "/").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    // The usual folder name under TMPDIR, ending in this user's uid; this is the name a planted
    // folder takes first.
    const fs::path usual = tmp / ("com.kestrova.zandell-" + std::to_string(me));
    // In link cases the real folder sits outside tmp, and the usual name becomes a link to it.
    const fs::path planted = c.link ? root / "theirs" : usual;
    ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
    // The canary has the copy name shape and is aged past the sweep's 60 seconds, so a sweep that
    // entered the planted folder would delete it.
    const fs::path canary = planted / ("kz_" + std::string(kHexB) + ".txt");
    test::write_file(canary, "theirs");
    age_file(canary, 120);
    ASSERT_EQ(::chmod(planted.c_str(), c.mode), 0);
    if (c.link) fs::create_symlink(planted, usual);
    if (c.owner != me) {
      // lchown changes the link itself in the link cases, and the usual folder otherwise.
      ASSERT_EQ(::lchown(usual.c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(::chown(canary.c_str(), c.owner, c.owner), 0);
    }
    struct stat before {};
    // lstat records a link as a link. Its mode, owner and inode are compared after all writes and
    // the sweep.
    ASSERT_EQ(::lstat(usual.c_str(), &before), 0);

    auto first = write_temp_copy(kHexA, "pdf", as_bytes("plain words"));
    ASSERT_TRUE(first) << first.error();
    const fs::path mine = first->parent_path();
    // The private folder sits beside the usual name inside tmp. It must be a real directory owned
    // by this user with mode 0700.
    EXPECT_EQ(mine.parent_path(), tmp);
    EXPECT_NE(mine, usual);
    struct stat folder {};
    ASSERT_EQ(::lstat(mine.c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, me);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(test::read_file(*first), "plain words");

    // Later calls find the same folder, and so does the sweep of a later start.
    auto second = write_temp_copy(kHexB, "pdf", as_bytes("more words"));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->parent_path(), mine);
    // Only the first copy is aged past the 60-second limit, so the sweep must remove it and keep
    // the second. This shows the sweep looks in the same private folder.
    age_file(*first, 120);
    remove_stale_temp_copies(std::chrono::seconds(60));
    EXPECT_FALSE(fs::exists(*first));
    EXPECT_TRUE(fs::exists(*second));

    struct stat after {};
    ASSERT_EQ(::lstat(usual.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (c.link) EXPECT_EQ(fs::read_symlink(usual), planted);
    EXPECT_EQ(test::read_file(canary), "theirs");
    // The planted folder still holds only the canary, so nothing was written into it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(planted)) ++entries;
    EXPECT_EQ(entries, 1u);
  }
}

TEST_F(TempCopies, SweepRemovesOnlyOldCopiesOfOurOwn) {
  auto old_copy = write_temp_copy(kHexA, "pdf", as_bytes("old"));
  auto young_copy = write_temp_copy(kHexB, "pdf", as_bytes("young"));
  ASSERT_TRUE(old_copy && young_copy);
  age_file(*old_copy, 120);

  // Old files that are not our copies: wrong shape of name, a folder, a link.
  const auto foreign = dir() / "kz_notes.txt";
  // Upper-case hex does not match the copy name shape, so this file is kept.
  const auto upper = dir() / "kz_0123456789ABCDEF0123456789ABCDEF.txt";
  // A folder with a valid copy name is not a regular file, so it is kept.
  const auto folder = dir() / "kz_00000000000000000000000000000000.d";
  // A link with a valid copy name, pointing at foreign. It is aged as a link through
  // AT_SYMLINK_NOFOLLOW.
  const auto link = dir() / "kz_11111111111111111111111111111111.txt";
  std::ofstream(foreign) << "x";
  std::ofstream(upper) << "x";
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(foreign, link);
  for (const auto& p : {foreign, upper, folder, link}) age_file(p, 120);

  remove_stale_temp_copies(std::chrono::seconds(60));

  EXPECT_FALSE(std::filesystem::exists(*old_copy));
  EXPECT_TRUE(std::filesystem::exists(*young_copy));
  for (const auto& p : {foreign, upper, folder}) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  // Checked with is_symlink rather than exists, because exists follows the link.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(TempCopies, SweepOfAMissingFolderIsQuiet) {
  ::setenv("XDG_RUNTIME_DIR", (home_.root() / "gone").c_str(), 1);
  // A runtime folder that does not exist makes the sweep return without an error or exception.
  remove_stale_temp_copies(std::chrono::seconds(60));
  SUCCEED();
}

}  // namespace
}  // namespace zk::platform
