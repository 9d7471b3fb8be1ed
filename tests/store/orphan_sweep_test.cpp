#include "store/orphan_sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "store/sql_statement.h"
#include "support/crash_left.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "support/unlocked_app_state.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Backdates a file as if written an hour ago.
void make_old(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

class OrphanSweep : public ::testing::Test {
 protected:
  fs::path files() { return unlocked_.state().files_dir; }
  sqlite3* db() { return unlocked_.raw_db(); }

  // A stored file in the item's folder, written long enough ago (unless `old` is false).
  fs::path stored(std::int64_t item, const std::string& name, bool old = true) {
    return stored_in(std::to_string(item), name, old);
  }
  fs::path stored_in(const std::string& folder_name, const std::string& name, bool old = true) {
    const fs::path folder = files() / folder_name;
    fs::create_directories(folder);
    const fs::path path = folder / name;
    test::write_file(path, "plaintext of " + name);
    if (old) make_old(path);
    return path;
  }
  // The note an add makes before it creates `path`, left as a crash leaves it.
  fs::path noted(const fs::path& path, bool old = true) {
    const fs::path note = test::leave_note(path.parent_path(), path.filename());
    EXPECT_FALSE(note.empty());
    if (old) make_old(note);
    return note;
  }
  void row(std::int64_t item, const std::string& stored_path) {
    ASSERT_TRUE(execute(db(),
                        "INSERT INTO item_files (item_id, stored_path, file_name) "
                        "VALUES (?1, ?2, 'n')",
                        {item, stored_path}));
  }

  test::TempHome home_;
  test::UnlockedAppState unlocked_{home_.app_data_dir()};
};

TEST_F(OrphanSweep, RemovesOnlyWhatAnInterruptedAddNotedAndNoRowNames) {
  const std::int64_t item = unlocked_.insert_item("photo");
  const std::int64_t deleted = 999;  // no such item

  // Interrupted adds: noted, created, and the row never came.
  const fs::path interrupted = stored(item, "eeeeeeeeeeee_orphan.pdf");
  const fs::path interrupted_note = noted(interrupted);
  const fs::path of_gone_item = stored(1000, "000000000000_gone.pdf");
  noted(of_gone_item);
  // Added in full, the crash came before the note went: a row names it through another root
  // (the data folder reached by another path).
  const fs::path finished = stored(item, "bbbbbbbbbbbb_moved.pdf");
  const fs::path finished_note = noted(finished);
  row(item, "/old/home/com.kestrova.zandell/files/" + std::to_string(item) + "/" +
                finished.filename().string());
  // Named through a symbolic link to the files folder and another name of it: the same file.
  const fs::path linked_root = home_.root() / "files-link";
  fs::create_directory_symlink(files(), linked_root);
  const fs::path via_link = stored(item, "cccccccccccc_link.pdf");
  noted(via_link);
  const fs::path other_name = linked_root / std::to_string(item) / "renamed-by-link";
  ASSERT_EQ(::link(via_link.c_str(), other_name.c_str()), 0);
  row(item, other_name.string());
  // An add still going on: its note is recent.
  const fs::path being_added = stored(item, "ffffffffffff_being_added.pdf", /*old=*/false);
  const fs::path being_added_note = noted(being_added, /*old=*/false);
  // No row and no note: an attachment of a newer database than the one restored, or one a sync
  // tool delivered before its database. Never the sweep's to remove.
  const fs::path restored_away = stored(item, "aaaaaaaaaaaa_newer.pdf");
  const fs::path restored_away_of_new_item = stored(deleted, "dddddddddddd_newer.pdf");
  const int watch = ::open(interrupted.c_str(), O_RDONLY);
  ASSERT_GE(watch, 0);

  sweep_orphaned_files(db(), files());

  for (const fs::path& kept : {finished, via_link, being_added, being_added_note, restored_away,
                               restored_away_of_new_item}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  for (const fs::path& gone : {interrupted, interrupted_note, of_gone_item, finished_note}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  // The folder of a gone item goes once empty; the item that still exists keeps its folder.
  EXPECT_FALSE(fs::exists(files() / "1000"));
  EXPECT_TRUE(fs::is_directory(files() / std::to_string(deleted)));
  EXPECT_TRUE(fs::is_directory(files() / std::to_string(item)));
  // Overwritten before it was unlinked.
  char bytes[9] = {};
  ASSERT_EQ(::pread(watch, bytes, sizeof bytes, 0), 9);
  EXPECT_EQ(std::string(bytes, 9), std::string(9, '\0'));
  ::close(watch);
}

// The program names an item folder std::to_string(id) and nothing else: folders that only read
// as numbers are somebody else's, and so is everything in them.
TEST_F(OrphanSweep, FoldersNotNamedAsTheProgramNamesThemAreLeftAlone) {
  for (const char* folder : {"01", "-1", "007", "+5", "0", "99999999999999999999"}) {
    SCOPED_TRACE(folder);
    const fs::path file = stored_in(folder, "0123456789ab_scan.pdf");
    noted(file);
    sweep_orphaned_files(db(), files());
    EXPECT_EQ(test::read_file(file), "plaintext of 0123456789ab_scan.pdf");
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
  }
}

// A linked "files" folder is the user's own place: only stored attachments of the program's
// naming are swept there, and none of its folders goes.
TEST_F(OrphanSweep, BehindALinkedFilesFolderOnlyStoredFilesGo) {
  const fs::path pictures = home_.root() / "Pictures";
  fs::create_directories(pictures / "2023");
  fs::create_directories(pictures / "2024");
  for (const char* photo : {"a.jpg", "b.jpg", "c.jpg"}) {
    test::write_file(pictures / "2023" / photo, "photo");
    fs::last_write_time(pictures / "2023" / photo,
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  }
  fs::remove_all(files());
  fs::create_directory_symlink(pictures, files());
  const fs::path orphan = stored(7, "0123456789ab_scan.pdf");
  noted(orphan);

  sweep_orphaned_files(db(), files());

  for (const char* photo : {"a.jpg", "b.jpg", "c.jpg"}) {
    EXPECT_EQ(test::read_file(pictures / "2023" / photo), "photo") << photo;
  }
  EXPECT_TRUE(fs::is_directory(pictures / "2024"));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::is_directory(pictures / "7"));
}

TEST_F(OrphanSweep, AStoredNameWithASecondLinkIsLeftWhole) {
  const fs::path outside = home_.root() / "report.pdf";
  test::write_file(outside, "the user's own");
  const fs::path folder = files() / "1000";
  fs::create_directories(folder);
  ASSERT_EQ(::link(outside.c_str(), (folder / "0123456789ab_report.pdf").c_str()), 0);
  make_old(outside);
  noted(folder / "0123456789ab_report.pdf");

  sweep_orphaned_files(db(), files());

  EXPECT_EQ(test::read_file(outside), "the user's own");
  EXPECT_TRUE(fs::exists(folder / "0123456789ab_report.pdf"));
}

TEST_F(OrphanSweep, RemovesNothingWhenTheRowsCannotBeRead) {
  const std::int64_t item = unlocked_.insert_item("photo");
  const fs::path orphan = stored(item, "eeeeeeeeeeee_orphan.pdf");
  noted(orphan);
  ASSERT_TRUE(execute_batch(db(), "ALTER TABLE item_files RENAME TO item_files_gone"));
  sweep_orphaned_files(db(), files());
  EXPECT_TRUE(fs::exists(orphan));
}

}  // namespace
}  // namespace zk
