// The unlocking and password commands end to end: the real setup hook and dispatcher in the
// test host, with restarts in between so that what is on disk is what counts.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "host_helpers.h"
#include "store/database.h"
#include "vault/recovery.h"

namespace zk::test {
namespace {

constexpr const char* kWrongKey = "解密失败，密钥可能不正确";

// A database as the earlier, unencrypted version of the program left it, with one item.
void write_legacy_database(const std::filesystem::path& path, std::string_view title) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql =
      "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, title "
      "TEXT NOT NULL, subtitle TEXT, issuer TEXT, level TEXT, holder TEXT, participants TEXT, "
      "period_start TEXT, period_end TEXT, description TEXT, created_at TEXT, updated_at TEXT);"
      "CREATE TABLE item_files (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
      "stored_path TEXT NOT NULL, file_name TEXT NOT NULL, mime_type TEXT, file_size INTEGER "
      "DEFAULT 0, created_at TEXT);"
      "INSERT INTO items VALUES (7, 'photo', '" +
      std::string(title) +
      "', '', '', '', '', '', '', '', '', '2024-01-02 03:04:05', '2024-01-02 03:04:05');";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

class AuthCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.running()) << host_.startup_error(); }

  bool has_password() { return expect_ok(host_.invoke("get_auth_state"))["has_password"]; }

  // set_password or generate_recovery_file: the recovery-file text.
  std::string recovery_text(const char* command, std::string_view password) {
    auto reply = expect_ok(host_.invoke(command, password_args(password)));
    EXPECT_TRUE(reply.is_string());
    return reply.is_string() ? reply.get<std::string>() : "";
  }

  // The database at the data folder opens with `dek` and only with it.
  void expect_database_opens_with(const SecretBytes& dek) {
    auto connection = open_encrypted_database(host_.app_data_dir(), dek);
    EXPECT_TRUE(connection.has_value()) << (connection ? "" : connection.error());
  }

  TestHost host_;
};

TEST_F(AuthCommandsTest, LockedStateRefusesWhatNeedsTheDataKey) {
  EXPECT_FALSE(has_password());
  EXPECT_EQ(expect_error(host_.invoke("set_password", password_args("pw"))), "应用未解锁");
  EXPECT_EQ(expect_error(host_.invoke("remove_password", password_args("pw"))), "应用未解锁");
  EXPECT_EQ(expect_error(host_.invoke("generate_recovery_file", password_args("pw"))),
            "应用未解锁");
  EXPECT_EQ(expect_error(host_.invoke("list_files", R"({"itemId":1})")), "应用未解锁");
  // DPAPI mode has no salt: a password unlock cannot even start.
  EXPECT_EQ(expect_error(host_.invoke("verify_password", password_args("pw"))), "缺少盐值");
  // The setup hook does not create the database.
  EXPECT_FALSE(std::filesystem::exists(host_.app_data_dir() / kDatabaseFileName));
}

TEST_F(AuthCommandsTest, OpenVaultUnlocksOnceAndTwiceIsHarmless) {
  EXPECT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  EXPECT_TRUE(std::filesystem::exists(host_.app_data_dir() / kDatabaseFileName));
  EXPECT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  EXPECT_EQ(expect_ok(host_.invoke("list_files", R"({"itemId":1})")), nlohmann::json::array());
}

TEST_F(AuthCommandsTest, PasswordLifecycleAcrossRestarts) {
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());

  // Setting a password: key file in password mode, digest of the handed-out recovery key.
  const std::string first_text = recovery_text("set_password", "pw one");
  EXPECT_EQ(first_text.size(), 209u);
  const SecretBytes dek = dek_from_recovery_text(first_text);
  ASSERT_EQ(dek.size(), 32u);
  {
    const auto file = key_file(host_);
    EXPECT_EQ(file["mode"], "password");
    EXPECT_EQ(decoded(file, "salt").size(), 16u);
    EXPECT_EQ(decoded(file, "wrapped_dek").size(), 60u);
    const Bytes key = decoded(nlohmann::json::parse(first_text), "recovery_key");
    EXPECT_EQ(decoded(file, "recovery_hash"), sha256(key));
  }
  EXPECT_TRUE(has_password());

  // After a restart the mode survives and the data is locked again.
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  EXPECT_TRUE(has_password());
  EXPECT_EQ(expect_error(host_.invoke("open_vault")), "当前为密码模式");
  EXPECT_EQ(expect_error(host_.invoke("verify_password", password_args("pw one "))), kWrongKey);
  EXPECT_EQ(expect_error(host_.invoke("list_files", R"({"itemId":1})")), "应用未解锁");
  EXPECT_TRUE(expect_ok(host_.invoke("verify_password", password_args("pw one"))).is_null());
  EXPECT_EQ(expect_ok(host_.invoke("list_files", R"({"itemId":1})")), nlohmann::json::array());
  // Once unlocked, verify_password only checks.
  EXPECT_EQ(expect_error(host_.invoke("verify_password", password_args("wrong"))), kWrongKey);
  EXPECT_TRUE(expect_ok(host_.invoke("verify_password", password_args("pw one"))).is_null());

  // A new recovery file voids the first one; the data key stays the same.
  EXPECT_EQ(expect_error(host_.invoke("generate_recovery_file", password_args("wrong"))),
            kWrongKey);
  const std::string second_text = recovery_text("generate_recovery_file", "pw one");
  EXPECT_EQ(dek_from_recovery_text(second_text), dek);
  EXPECT_NE(second_text, first_text);
  {
    const Bytes key = decoded(nlohmann::json::parse(second_text), "recovery_key");
    EXPECT_EQ(decoded(key_file(host_), "recovery_hash"), sha256(key));
  }
  const auto old_recovery = host_.home() / "old.key";
  write_file(old_recovery, first_text);
  host_.queue_dialogs("[" + TestHost::quote(old_recovery.string()) + "]");
  EXPECT_EQ(expect_error(host_.invoke("recover_with_file")), "恢复文件无效或已作废");
  EXPECT_EQ(key_file(host_)["mode"], "password");

  // Replacing the password while it is set: new salt, the old password fails.
  const Bytes old_salt = decoded(key_file(host_), "salt");
  const std::string third_text = recovery_text("set_password", "pw two");
  EXPECT_NE(decoded(key_file(host_), "salt"), old_salt);
  EXPECT_EQ(dek_from_recovery_text(third_text), dek);
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  EXPECT_EQ(expect_error(host_.invoke("verify_password", password_args("pw one"))), kWrongKey);
  EXPECT_TRUE(expect_ok(host_.invoke("verify_password", password_args("pw two"))).is_null());

  // Removing it: back to DPAPI mode with neither salt nor digest.
  const std::string before_wrong_remove = read_file(host_.app_data_dir() / "vault.key");
  EXPECT_EQ(expect_error(host_.invoke("remove_password", password_args("pw one"))), kWrongKey);
  EXPECT_EQ(read_file(host_.app_data_dir() / "vault.key"), before_wrong_remove);
  EXPECT_TRUE(expect_ok(host_.invoke("remove_password", password_args("pw two"))).is_null());
  {
    const auto file = key_file(host_);
    EXPECT_EQ(file["mode"], "dpapi");
    EXPECT_TRUE(file["salt"].is_null());
    EXPECT_TRUE(file["recovery_hash"].is_null());
  }
  EXPECT_FALSE(has_password());
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  EXPECT_FALSE(has_password());
  EXPECT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  host_.stop();
  expect_database_opens_with(dek);
}

TEST_F(AuthCommandsTest, SetPasswordStraightAfterFirstStartThenUnlockWithIt) {
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  const std::string text = recovery_text("set_password", "");
  // An empty password is a password like any other.
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  EXPECT_EQ(expect_error(host_.invoke("verify_password", password_args(" "))), kWrongKey);
  EXPECT_TRUE(expect_ok(host_.invoke("verify_password", password_args(""))).is_null());
  host_.stop();
  expect_database_opens_with(dek_from_recovery_text(text));
}

TEST_F(AuthCommandsTest, BothUnlocksConvertALegacyDatabase) {
  const auto db_path = host_.app_data_dir() / kDatabaseFileName;
  write_legacy_database(db_path, "from DPAPI days");
  ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  auto items = expect_ok(host_.invoke("list_items", R"({"category":"photo"})"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["id"], 7);
  EXPECT_EQ(items[0]["title"], "from DPAPI days");
  EXPECT_FALSE(read_file(db_path).starts_with("SQLite format 3"));

  // In password mode the password unlock converts a legacy file just the same.
  recovery_text("set_password", "pw");
  host_.stop();
  std::filesystem::remove(db_path);
  write_legacy_database(db_path, "from password days");
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  ASSERT_TRUE(expect_ok(host_.invoke("verify_password", password_args("pw"))).is_null());
  items = expect_ok(host_.invoke("list_items", R"({"category":"photo"})"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["title"], "from password days");
}

}  // namespace
}  // namespace zk::test
