// Paths a deliberate mutation showed untested: who sets and clears `password_unlocked` and what
// that does to new attachments, the "密码错误" check, recovery while already unlocked, and how a
// stored `is_encrypted` value is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/auth_commands.h"
#include "app/file_commands.h"
#include "app/record_commands.h"
#include "app/recovery_commands.h"
#include "app/setup.h"
#include "platform/os_random.h"
#include "store/attachment_store.h"
#include "store/database.h"
#include "store/sql_statement.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "vault/password_key.h"
#include "vault/sealing.h"

namespace zk::app {
namespace {

namespace fs = std::filesystem;

class AnswerDialogs : public platform::FileDialogs {
 public:
  std::optional<fs::path> answer;
  std::optional<fs::path> save_file(const platform::FileDialogOptions&) override { return answer; }
  std::optional<fs::path> open_file(const platform::FileDialogOptions&) override { return answer; }
};

class UnlockPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.isolate_session_bus();
    start();
  }

  // A fresh process on the same home: a new AppState from the setup hook.
  void start() {
    app_ = std::make_unique<calls::AppHandle>();
    ASSERT_TRUE(setup_app(*app_));
    state_ = app_->states.try_get<AppState>();
    ASSERT_NE(state_, nullptr);
  }

  sqlite3* db() { return state_->db.lock().value()->value().get(); }

  std::int64_t photo_item() {
    auto inserted = execute(db(), "INSERT INTO items (category, title) VALUES ('photo', 't')");
    EXPECT_TRUE(inserted) << inserted.error();
    return sqlite3_last_insert_rowid(db());
  }

  // Adds three bytes to a photo item; the stored file's size tells plain (3) from sealed (31).
  ItemFile add_photo_attachment() {
    ArrivingBytes content(Bytes{1, 2, 3});
    auto added = add_file(*state_, photo_item(), "p.png", content);
    EXPECT_TRUE(added) << added.error();
    return added.value_or(ItemFile{});
  }
  std::uintmax_t stored_size(const ItemFile& file) {
    auto path = query_row(db(), "SELECT stored_path FROM item_files WHERE id = ?1", {file.id},
                          [](sqlite3_stmt* s) { return column_text(s, 0); });
    return fs::file_size(path.value());
  }

  test::TempHome home_;
  std::unique_ptr<calls::AppHandle> app_;
  AppState* state_ = nullptr;
};

TEST_F(UnlockPaths, PasswordUnlockSealsNewAttachmentsAndRemovalStoresThemPlain) {
  ASSERT_TRUE(open_vault(*state_));
  ASSERT_TRUE(set_password(*state_, "pw"));

  start();
  ASSERT_TRUE(verify_password(*state_, "pw"));
  EXPECT_TRUE(state_->password_unlocked.load());
  const ItemFile sealed = add_photo_attachment();
  EXPECT_TRUE(sealed.is_encrypted);
  EXPECT_EQ(stored_size(sealed), 3u + 28u);

  ASSERT_TRUE(remove_password(*state_, "pw"));
  EXPECT_FALSE(state_->password_unlocked.load());
  const ItemFile plain = add_photo_attachment();
  EXPECT_FALSE(plain.is_encrypted);
  EXPECT_EQ(stored_size(plain), 3u);
  // Each keeps the form it was stored in.
  EXPECT_EQ(read_file_base64(*state_, sealed.id).value_or("failed"), "data:image/png;base64,AQID");
  EXPECT_EQ(read_file_base64(*state_, plain.id).value_or("failed"), "data:image/png;base64,AQID");
}

// A password that opens the key file's wrapped key, but to another key than the unlocked one, is
// refused: the key file on disk no longer belongs to the data this process has open.
TEST_F(UnlockPaths, APasswordForAnotherDataKeyIsTheWrongPassword) {
  ASSERT_TRUE(open_vault(*state_));
  const std::string key_file_before = test::read_file(home_.app_data_dir() / "vault.key");
  {
    auto vault = state_->vault.lock();
    VaultRecord& record = **vault;
    record.has_password = true;
    record.salt = random_bytes(16);
    auto kek = derive_key("pw", *record.salt);
    ASSERT_TRUE(kek);
    record.wrapped_dek = seal_bytes(*kek, SecretBytes(random_bytes(32))).value();
    record.recovery_hash = random_bytes(32);
  }
  auto removed = remove_password(*state_, "pw");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "密码错误");
  auto generated = generate_recovery_file(*state_, "pw");
  ASSERT_FALSE(generated);
  EXPECT_EQ(generated.error(), "密码错误");
  EXPECT_TRUE(state_->vault.lock().value()->has_password);
  EXPECT_EQ(test::read_file(home_.app_data_dir() / "vault.key"), key_file_before);
}

TEST_F(UnlockPaths, RecoveryWhileUnlockedReplacesTheOpenConnection) {
  ASSERT_TRUE(open_vault(*state_));
  const std::int64_t item = photo_item();
  auto text = set_password(*state_, "pw");
  ASSERT_TRUE(text);
  test::write_file(home_.root() / "r.key", *text);
  sqlite3* before = db();

  AnswerDialogs dialogs;
  dialogs.answer = home_.root() / "r.key";
  ASSERT_TRUE(recover_with_file(*state_, &dialogs));
  // The new connection was opened while the old one was still open, so they cannot share an
  // address.
  EXPECT_NE(db(), before);
  EXPECT_FALSE(state_->password_unlocked.load());
  auto found = query_row(db(), "SELECT count(*) FROM items WHERE id = ?1", {item},
                         [](sqlite3_stmt* s) { return column_int64(s, 0); });
  EXPECT_EQ(found.value_or(0), 1);
}

TEST_F(UnlockPaths, AnyNonZeroIsEncryptedReadsAsSealed) {
  ASSERT_TRUE(open_vault(*state_));
  state_->password_unlocked = true;
  const ItemFile file = add_photo_attachment();
  ASSERT_TRUE(file.is_encrypted);
  for (std::int64_t flag : {2, -1, 1 << 30}) {
    ASSERT_TRUE(
        execute(db(), "UPDATE item_files SET is_encrypted = ?1 WHERE id = ?2", {flag, file.id}));
    auto listed = list_files(*state_, file.item_id);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_TRUE(listed->front().is_encrypted) << flag;
    EXPECT_EQ(read_file_base64(*state_, file.id).value_or("failed"), "data:image/png;base64,AQID")
        << flag;
  }
}

}  // namespace
}  // namespace zk::app
