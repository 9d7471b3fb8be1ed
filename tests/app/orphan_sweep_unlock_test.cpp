// Every unlock sweeps the attachment folders once the database is open: a stored file that an
// interrupted add_file left without its row goes, the attachments with rows stay readable.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "host_helpers.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class OrphanSweepOnUnlock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.running()) << host_.startup_error(); }

  fs::path files() const { return host_.app_data_dir() / "files"; }

  // A stored file whose row never came, written an hour ago.
  fs::path plant_orphan(std::int64_t item, const std::string& name) {
    const fs::path folder = files() / std::to_string(item);
    fs::create_directories(folder);
    const fs::path path = folder / name;
    write_file(path, "plaintext");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
  }

  std::int64_t item_with_attachment() {
    const json input = {{"category", "photo"}, {"title", "t"},       {"subtitle", ""},
                        {"issuer", ""},        {"level", ""},        {"holder", ""},
                        {"participants", ""},  {"period_start", ""}, {"period_end", ""},
                        {"description", ""},   {"custom_data", "{}"}};
    const std::int64_t id =
        expect_ok(host_.invoke("create_item", R"({"input":)" + input.dump() + "}")).at("id");
    file_id_ = expect_ok(host_.invoke("add_file", R"({"itemId":)" + std::to_string(id) +
                                                      R"(,"fileName":"a.txt","bytes":[104,105]})"))
                   .at("id");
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
