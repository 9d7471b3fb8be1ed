// A vault on a read-only disc or folder: the program starts on it, unlocks it, shows its records
// and attachments, and every change fails with an error and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/host_helpers.h"
#include "support/read_only_folder.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The text every database write must fail with once the folder is read-only: the program's own
// message, then the database library's reason.
constexpr const char* kReadOnlyDatabase =
    "数据目录是只读的，无法保存更改: attempt to write a readonly database";

// A complete create_item input in which only the title varies; every other field is empty and
// custom_data is JSON text.
json item_input(const std::string& title) {
  return {{"category", "photo"}, {"title", title},    {"subtitle", ""},     {"issuer", ""},
          {"level", ""},         {"holder", ""},      {"participants", ""}, {"period_start", ""},
          {"period_end", ""},    {"description", ""}, {"custom_data", "{}"}};
}

// Runs once for each ReadOnlyWay. SetUp writes a "passport" item with a two-byte "hi" attachment
// while the folder is still writable, then stops the host so the test can make the folder
// read-only before the next start.
class ReadOnlyVault : public ::testing::TestWithParam<ReadOnlyWay> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.running()) << host_.startup_error();
    ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
    item_ =
        expect_ok(host_.invoke("create_item", R"({"input":)" + item_input("passport").dump() + "}"))
            .at("id");
    file_ = expect_ok(host_.invoke("add_file", R"({"itemId":)" + std::to_string(item_) +
                                                   R"(,"fileName":"a.txt","bytes":[104,105]})"))
                .at("id");
    // A zero exit shows the writes were finished and the host ended cleanly before the folder
    // changes.
    ASSERT_EQ(host_.stop(), 0);
  }

  std::string item_args() const { return R"({"id":)" + std::to_string(item_) + "}"; }
  std::string file_args() const { return R"({"fileId":)" + std::to_string(file_) + "}"; }

  TestHost host_;
  std::int64_t item_ = 0;
  std::int64_t file_ = 0;
};

TEST_P(ReadOnlyVault, OpensShowsItsRecordsAndRefusesEveryChange) {
  const fs::path data = host_.app_data_dir();
  // Read while writable, so the end can prove the refused set_password left the key file byte for
  // byte as it was.
  const std::string key_text = read_file(data / "vault.key");
  std::string items_before;
  {
    // The block bounds the read-only state, and the host is stopped inside it, so the checks after
    // it run with the folder writable again.
    ReadOnlyFolder read_only(data, GetParam());
    // The helper gives the reason when it cannot make the folder read-only this way, and the test
    // is skipped rather than failed.
    if (!read_only.active()) GTEST_SKIP() << read_only.why_not();
    ASSERT_TRUE(host_.restart()) << host_.startup_error();
    ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
    const json items = expect_ok(host_.invoke("list_items", R"({"category":"photo"})"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["title"], "passport");
    // Kept to compare after the folder is writable again, showing that delete_item and the other
    // refused writes left the records as they were.
    items_before = items.dump();
    EXPECT_EQ(expect_ok(host_.invoke("get_item", item_args()))["title"], "passport");
    const json files =
        expect_ok(host_.invoke("list_files", R"({"itemId":)" + std::to_string(item_) + "}"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(expect_ok(host_.invoke("read_file_base64", file_args())),
              "data:text/plain;base64,aGk=");
    EXPECT_EQ(expect_ok(host_.invoke("list_custom_fields", R"({"category":"photo"})")),
              json::array());

    const json update = {{"id", item_}, {"input", item_input("changed")}};
    const json field = {
        {"def",
         {{"category", "photo"}, {"field_key", "k"}, {"label", "L"}, {"field_type", "text"}}}};
    // Each call targets the real item and file, so a change that went through despite its error
    // would show in the final comparison.
    const std::pair<const char*, std::string> database_changes[] = {
        {"create_item", R"({"input":)" + item_input("new").dump() + "}"},
        {"update_item", update.dump()},
        {"delete_item", item_args()},
        {"delete_file", file_args()},
        {"save_custom_field", field.dump()},
    };
    for (const auto& [command, args] : database_changes) {
      EXPECT_EQ(expect_error(host_.invoke(command, args)), kReadOnlyDatabase) << command;
    }
    // On a read-only disc an added file says why it cannot be kept, as the database does.
    const std::string added =
        expect_error(host_.invoke("add_file", R"({"itemId":)" + std::to_string(item_) +
                                                  R"(,"fileName":"b.txt","bytes":[1]})"));
    // A read-only bind mount makes the write fail with EROFS (30), while a folder without write
    // permission gives EACCES (13).
    if (GetParam() == ReadOnlyWay::kBindMount) {
      EXPECT_EQ(added, "数据目录是只读的，无法保存更改: Read-only file system (os error 30)");
    } else {
      EXPECT_NE(added.find("(os error 13)"), std::string::npos) << added;
    }
    // The key file that cannot be written says so in the system's words.
    const std::pair<const char*, std::string> file_changes[] = {
        {"set_password", password_args("pw")},
    };
    for (const auto& [command, args] : file_changes) {
      const std::string error = expect_error(host_.invoke(command, args));
      // set_password may fail first on the key file, with either system error, or on the database,
      // so all three outcomes pass.
      EXPECT_TRUE(error.find("(os error 30)") != std::string::npos ||
                  error.find("(os error 13)") != std::string::npos || error == kReadOnlyDatabase)
          << command << ": " << error;
    }
    // A false has_password shows that the failed set_password left no password half set.
    EXPECT_EQ(expect_ok(host_.invoke("get_auth_state")), json::parse(R"({"has_password":false})"));
    ASSERT_EQ(host_.stop(), 0);
  }
  // Writable again: all of it as it was.
  EXPECT_EQ(read_file(data / "vault.key"), key_text);
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  EXPECT_EQ(expect_ok(host_.invoke("list_items", R"({"category":"photo"})")).dump(), items_before);
  EXPECT_EQ(expect_ok(host_.invoke("read_file_base64", file_args())),
            "data:text/plain;base64,aGk=");
}

// Names the two instances after their way, so each reports as BindMount or FolderMode.
INSTANTIATE_TEST_SUITE_P(Ways, ReadOnlyVault,
                         ::testing::Values(ReadOnlyWay::kBindMount, ReadOnlyWay::kFolderMode),
                         [](const auto& info) {
                           return info.param == ReadOnlyWay::kBindMount ? "BindMount"
                                                                        : "FolderMode";
                         });

}  // namespace
}  // namespace zk::test
