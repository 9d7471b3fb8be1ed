#include "store/orphan_sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "store/sql_statement.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "support/unlocked_app_state.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

class OrphanSweep : public ::testing::Test {
 protected:
  fs::path files() { return unlocked_.state().files_dir; }
  sqlite3* db() { return unlocked_.raw_db(); }

  // A stored file as an interrupted add_file leaves it: written long enough ago.
  fs::path stored(std::int64_t item, const std::string& name, bool old = true) {
    const fs::path folder = files() / std::to_string(item);
    fs::create_directories(folder);
    const fs::path path = folder / name;
    test::write_file(path, "plaintext of " + name);
    if (old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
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

TEST_F(OrphanSweep, RemovesUnreferencedFilesAndNeverAReferencedOne) {
  const std::int64_t item = unlocked_.insert_item("photo");
  const std::int64_t deleted = 999;  // no such item

  const fs::path referenced = stored(item, "aaaaaaaaaaaa_kept.pdf");
  row(item, referenced.string());
  // Named through another root (the data folder reached by another path): still this file.
  const fs::path moved = stored(item, "bbbbbbbbbbbb_moved.pdf");
  row(item, "/old/home/com.kestrova.zandell/files/" + std::to_string(item) + "/" +
                moved.filename().string());
  // Named through a symbolic link to the files folder: the same file.
  const fs::path linked_root = home_.root() / "files-link";
  fs::create_directory_symlink(files(), linked_root);
  const fs::path via_link = stored(item, "cccccccccccc_link.pdf");
  row(item, (linked_root / std::to_string(item) / "renamed-by-link").string());
  ASSERT_EQ(
      ::link(via_link.c_str(), (linked_root / std::to_string(item) / "renamed-by-link").c_str()),
      0);
  // A row of an item that is gone still protects its file and so its folder.
  const fs::path of_deleted_item = stored(deleted, "dddddddddddd_row.pdf");
  row(deleted, of_deleted_item.string());

  const fs::path orphan = stored(item, "eeeeeeeeeeee_orphan.pdf");
  const fs::path young = stored(item, "ffffffffffff_being_added.pdf", /*old=*/false);
  const fs::path orphan_of_gone = stored(1000, "000000000000_gone.pdf");
  const fs::path not_an_item_folder = files() / "notes";
  fs::create_directories(not_an_item_folder);
  test::write_file(not_an_item_folder / "x.txt", "x");
  test::write_file(files() / "loose.txt", "x");
  const int watch = ::open(orphan.c_str(), O_RDONLY);
  ASSERT_GE(watch, 0);

  sweep_orphaned_files(db(), files());

  for (const fs::path& kept : {referenced, moved, via_link, of_deleted_item, young,
                               not_an_item_folder / "x.txt", files() / "loose.txt"}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(orphan_of_gone));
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
  fs::last_write_time(outside, fs::file_time_type::clock::now() - std::chrono::hours(1));

  sweep_orphaned_files(db(), files());

  EXPECT_EQ(test::read_file(outside), "the user's own");
  EXPECT_TRUE(fs::exists(folder / "0123456789ab_report.pdf"));
}

TEST_F(OrphanSweep, RemovesNothingWhenTheRowsCannotBeRead) {
  const std::int64_t item = unlocked_.insert_item("photo");
  const fs::path orphan = stored(item, "eeeeeeeeeeee_orphan.pdf");
  ASSERT_TRUE(execute_batch(db(), "ALTER TABLE item_files RENAME TO item_files_gone"));
  sweep_orphaned_files(db(), files());
  EXPECT_TRUE(fs::exists(orphan));
}

}  // namespace
}  // namespace zk
