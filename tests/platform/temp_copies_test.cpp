#include "platform/temp_copies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/files.h"
#include "support/temp_home.h"

namespace zk::platform {
namespace {

void age_file(const std::filesystem::path& path, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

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
  ASSERT_FALSE(again);
  EXPECT_FALSE(again.error().empty());
  EXPECT_EQ(test::read_file(dir() / ("kz_" + std::string(kHexA) + ".txt")), "first");

  // A link planted under the next name must not redirect the plaintext elsewhere.
  const auto target = home_.root() / "elsewhere";
  std::filesystem::create_symlink(target, dir() / ("kz_" + std::string(kHexB) + ".txt"));
  EXPECT_FALSE(write_temp_copy(kHexB, "txt", as_bytes("secret")));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(TempCopies, WithoutRuntimeDirTheCopyGoesToAPrivateFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  auto path = write_temp_copy(kHexA, "bin", as_bytes("x"));
  ASSERT_TRUE(path) << path.error();
  struct stat st {};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << path->parent_path();
  std::filesystem::remove(*path);
}

TEST_F(TempCopies, SweepRemovesOnlyOldCopiesOfOurOwn) {
  auto old_copy = write_temp_copy(kHexA, "pdf", as_bytes("old"));
  auto young_copy = write_temp_copy(kHexB, "pdf", as_bytes("young"));
  ASSERT_TRUE(old_copy && young_copy);
  age_file(*old_copy, 120);

  // Old files that are not our copies: wrong shape of name, a folder, a link.
  const auto foreign = dir() / "kz_notes.txt";
  const auto upper = dir() / "kz_0123456789ABCDEF0123456789ABCDEF.txt";
  const auto folder = dir() / "kz_00000000000000000000000000000000.d";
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
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(TempCopies, SweepOfAMissingFolderIsQuiet) {
  ::setenv("XDG_RUNTIME_DIR", (home_.root() / "gone").c_str(), 1);
  remove_stale_temp_copies(std::chrono::seconds(60));
  SUCCEED();
}

}  // namespace
}  // namespace zk::platform
