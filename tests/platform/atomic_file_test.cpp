// The one writer of whole files: what each mode does with a name already taken, the mode the
// file gets, where its note is kept, and which step a failure names (the recovery-file save
// falls back to writing in place only when the temporary could not be made).
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/files.h"

namespace zk::platform {
namespace {

namespace fs = std::filesystem;

// Lists only the folder's own entries by file name, without descending into subfolders.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps the permission, setuid, setgid and sticky bits, so results compare directly with octal
  // literals.
  return st.st_mode & 07777;
}

class AtomicFile : public ::testing::Test {
 protected:
  AtomicFile() {
    // The folder name includes the process id so parallel runs do not collide, and it is cleared
    // first in case an earlier run left it behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "notes");
  }
  ~AtomicFile() override { fs::remove_all(dir_); }
  const fs::path dir_ = fs::temp_directory_path() / ("zk-atomic-" + std::to_string(::getpid()));
};

TEST_F(AtomicFile, ReplaceOverwritesAndCreateOnlyLeavesATakenNameAlone) {
  const fs::path target = dir_ / "file";
  test::write_file(target, "old");
  struct Case {
    Placement placement;
    bool placed;
    const char* content;
  };
  // The order matters: create-only runs first, sees the old file, reports false and leaves "old";
  // replace then writes "new" and reports true.
  for (const Case& c :
       {Case{Placement::kCreateOnly, false, "old"}, Case{Placement::kReplace, true, "new"}}) {
    auto written = write_atomically(target, as_bytes(std::string_view("new")),
                                    {.placement = c.placement, .mode = 0640});
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(*written, c.placed);
    EXPECT_EQ(test::read_file(target), c.content);
    // Neither the temporary nor its note is left beside the file.
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"file", "notes"}));
  }
  // The mode after the replace is the 0640 passed in the options.
  EXPECT_EQ(mode_of(target), 0640u);
}

TEST_F(AtomicFile, WithoutAModeTheFileKeepsThePrivateModeItWasCreatedWith) {
  const fs::path target = dir_ / "chosen.key";
  auto written = write_atomically(target, as_bytes(std::string_view("key")),
                                  {.mode = std::nullopt,
                                   .notes_dir = dir_ / "notes",
                                   .temp_prefix = "chosen.key.",
                                   .shred_on_failure = true,
                                   .sync_folder = false});
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(mode_of(target), 0600u);
  // A successful write with a notes folder leaves nothing in that folder.
  EXPECT_TRUE(names_in(dir_ / "notes").empty());
}

TEST_F(AtomicFile, AFailureNamesItsStepAndLeavesNothingBehind) {
  fs::create_directories(dir_ / "taken");
  struct Case {
    fs::path target;
    fs::path notes;
    WriteStep step;
    const char* text;
  };
  // A missing parent folder and a missing notes folder both fail at the create step with error 2,
  // while a directory standing at the target fails at the place step with error 21.
  const Case cases[] = {
      {dir_ / "missing" / "file", {}, WriteStep::kCreate, "No such file or directory (os error 2)"},
      {dir_ / "file", dir_ / "no-notes", WriteStep::kCreate,
       "No such file or directory (os error 2)"},
      {dir_ / "taken", {}, WriteStep::kPlace, "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    auto written = write_atomically(c.target, as_bytes(std::string_view("x")),
                                    {.notes_dir = c.notes, .shred_on_failure = true});
    ASSERT_FALSE(written) << c.target;
    EXPECT_EQ(written.error().step, c.step) << c.target;
    EXPECT_EQ(written.error().text, c.text) << c.target;
    // After every failure only the two folders made by the test remain, so no temporary file is
    // left in the target's folder.
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"notes", "taken"})) << c.target;
    EXPECT_TRUE(names_in(dir_ / "notes").empty());
  }
}

}  // namespace
}  // namespace zk::platform
