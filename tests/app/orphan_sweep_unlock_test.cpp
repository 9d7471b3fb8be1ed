// Every unlock sweeps the attachment folders once the database is open: a stored file that an
// interrupted add_file noted and left without its row goes, the attachments with rows stay
// readable, and so does every file that no row names for any other reason.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "host_helpers.h"
#include "support/crash_left.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class OrphanSweepOnUnlock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.running()) << host_.startup_error(); }

  fs::path files() const { return host_.app_data_dir() / "files"; }

  // A stored file whose add was cut off before its row, an hour ago.
  fs::path plant_orphan(std::int64_t item, const std::string& name) {
    const fs::path folder = files() / std::to_string(item);
    fs::create_directories(folder);
    const fs::path path = folder / name;
    const fs::path note = leave_note(folder, name);
    EXPECT_FALSE(note.empty());
    write_file(path, "plaintext");
    make_old(note);
    make_old(path);
    return path;
  }

  static void make_old(const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  std::int64_t create_item() {
    const json input = {{"category", "photo"}, {"title", "t"},       {"subtitle", ""},
                        {"issuer", ""},        {"level", ""},        {"holder", ""},
                        {"participants", ""},  {"period_start", ""}, {"period_end", ""},
                        {"description", ""},   {"custom_data", "{}"}};
    return expect_ok(host_.invoke("create_item", R"({"input":)" + input.dump() + "}")).at("id");
  }

  HttpReply add_file(std::int64_t item, const std::string& name, const std::string& bytes) {
    std::string list;
    for (unsigned char c : bytes) list += (list.empty() ? "" : ",") + std::to_string(c);
    return host_.invoke("add_file", R"({"itemId":)" + std::to_string(item) + R"(,"fileName":)" +
                                        TestHost::quote(name) + R"(,"bytes":[)" + list + "]}");
  }

  std::set<fs::path> files_in(std::int64_t item) {
    std::set<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(files() / std::to_string(item), ec), end; !ec && it != end;
         it.increment(ec)) {
      found.insert(it->path());
    }
    return found;
  }

  std::int64_t item_with_attachment() {
    const std::int64_t id = create_item();
    file_id_ = expect_ok(add_file(id, "a.txt", "hi")).at("id");
    return id;
  }

  void expect_attachment_readable() {
    EXPECT_EQ(expect_ok(host_.invoke("read_file_base64",
                                     R"({"fileId":)" + std::to_string(file_id_) + "}")),
              "data:text/plain;base64,aGk=");
  }

  TestHost host_;
  std::int64_t file_id_ = 0;
};

TEST_F(OrphanSweepOnUnlock, EachUnlockRemovesOrphansAndKeepsAttachments) {
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  const std::int64_t item = item_with_attachment();
  const std::string recovery =
      expect_ok(host_.invoke("set_password", password_args("pw"))).get<std::string>();

  // DPAPI unlock after a restart
  const fs::path first = plant_orphan(item, "0123456789ab_first.txt");
  const fs::path gone_item = plant_orphan(777, "0123456789ab_gone.txt");
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  ASSERT_TRUE(expect_ok(host_.invoke("verify_password", password_args("pw"))).is_null());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(gone_item.parent_path()));
  expect_attachment_readable();

  // recovery, which replaces the open connection
  const fs::path second = plant_orphan(item, "0123456789ab_second.txt");
  write_file(host_.home() / "r.key", recovery);
  ASSERT_EQ(
      host_.queue_dialogs("[" + TestHost::quote((host_.home() / "r.key").string()) + "]").status,
      200);
  ASSERT_TRUE(expect_ok(host_.invoke("recover_with_file")).is_null());
  EXPECT_FALSE(fs::exists(second));
  expect_attachment_readable();

  // the DPAPI unlock after the password is gone
  const fs::path third = plant_orphan(item, "0123456789ab_third.txt");
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  EXPECT_FALSE(fs::exists(third));
  expect_attachment_readable();
  EXPECT_TRUE(fs::is_directory(files() / std::to_string(item)));
}

// A backup of the database put back (or a sync tool that delivers the files before the database):
// the attachments added since have no rows, and every one of them stays on disk.
TEST_F(OrphanSweepOnUnlock, RestoringABackupOfTheDatabaseKeepsEveryAttachment) {
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  item_with_attachment();
  host_.stop();
  const fs::path database = host_.app_data_dir() / "zandell.db";
  const fs::path backup = host_.home() / "zandell.db.backup";
  fs::copy_file(database, backup);

  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  const std::int64_t newer = create_item();
  expect_ok(add_file(newer, "scan.pdf", "first"));
  expect_ok(add_file(newer, "photo.jpg", "second"));
  host_.stop();
  const std::set<fs::path> added = files_in(newer);
  ASSERT_FALSE(added.empty());
  // Restored well after the attachments were added.
  for (const fs::path& path : added) make_old(path);
  fs::copy_file(backup, database, fs::copy_options::overwrite_existing);

  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  expect_attachment_readable();
  EXPECT_EQ(files_in(newer), added);
}

// An add cut off by a crash while its file is being written (the host ends with SIGXFSZ) leaves
// the file without a row; a later unlock removes it, and leaves the file beside it that no row
// names and no add noted.
TEST_F(OrphanSweepOnUnlock, AnAddCutOffByACrashIsCleanedUpAtALaterUnlock) {
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  const std::int64_t item = create_item();
  const fs::path folder = files() / std::to_string(item);
  fs::create_directories(folder);
  const fs::path unnamed = folder / "0123456789ab_restored.pdf";
  write_file(unnamed, "an attachment of a newer database");
  make_old(unnamed);

  ASSERT_TRUE(limit_file_size(host_.pid(), 16384));
  EXPECT_EQ(add_file(item, "big.bin", std::string(65536, 'b')).status, 0);
  host_.stop();
  std::set<fs::path> left = files_in(item);
  left.erase(unnamed);
  ASSERT_FALSE(left.empty()) << "the crash left the file and its note";
  for (const fs::path& path : left) make_old(path);

  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  EXPECT_EQ(files_in(item), (std::set<fs::path>{unnamed}));
  EXPECT_EQ(read_file(unnamed), "an attachment of a newer database");
}

// "files" moved to the user's pictures and linked back: attachments are stored and read through
// the link, and the photos beside them survive the start and the unlock.
TEST_F(OrphanSweepOnUnlock, ALinkedFilesFolderKeepsWorkingAndItsOtherFoldersAreLeftAlone) {
  host_.stop();
  const fs::path pictures = host_.home() / "Pictures";
  fs::create_directories(pictures / "2023");
  write_file(pictures / "2023" / "beach.jpg", "photo");
  fs::last_write_time(pictures / "2023" / "beach.jpg",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  fs::permissions(pictures, fs::perms(0755));
  fs::remove_all(files());
  fs::create_directory_symlink(pictures, files());
  ASSERT_TRUE(host_.restart()) << host_.startup_error();

  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  const std::int64_t item = item_with_attachment();
  expect_attachment_readable();
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  expect_attachment_readable();
  EXPECT_TRUE(fs::is_directory(pictures / std::to_string(item)));
  EXPECT_EQ(read_file(pictures / "2023" / "beach.jpg"), "photo");
  EXPECT_EQ(fs::status(pictures).permissions(), fs::perms(0755));
}

}  // namespace
}  // namespace zk::test
