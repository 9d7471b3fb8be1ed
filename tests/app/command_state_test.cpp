// The unlocking and recovery bodies in process, where a test can break the key file's path,
// poison a lock or watch the locks while a dialog is open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/auth_commands.h"
#include "app/recovery_commands.h"
#include "app/setup.h"
#include "host_helpers.h"
#include "support/temp_home.h"

namespace zk::app {
namespace {

// Answers every dialog with `answer`, records the options, and checks from another thread
// that none of AppState's locks is held while the dialog is "open".
class WatchingDialogs : public platform::FileDialogs {
 public:
  // A null state skips the lock probe; the dialogs then only record options and give the answer.
  explicit WatchingDialogs(AppState* state) : state_(state) {}

  std::optional<std::filesystem::path> answer;
  std::optional<platform::FileDialogOptions> last_options;
  // Stays true until a probe fails to take all three locks within five seconds.
  bool locks_were_free = true;

  std::optional<std::filesystem::path> save_file(const platform::FileDialogOptions& o) override {
    return show(o);
  }
  std::optional<std::filesystem::path> open_file(const platform::FileDialogOptions& o) override {
    return show(o);
  }

 private:
  // Tries all three locks from a second thread while the command waits on the dialog. If the
  // command still holds any of them, the probe waits past five seconds and locks_were_free is
  // cleared.
  std::optional<std::filesystem::path> show(const platform::FileDialogOptions& options) {
    last_options = options;
    if (state_ != nullptr) {
      auto probe = std::async(std::launch::async, [this] {
        auto db = state_->db.lock();
        auto vault = state_->vault.lock();
        auto dek = state_->dek.lock();
      });
      // A timed-out probe keeps running, and the future's destructor waits for it at the end of
      // this block. A held lock therefore stalls the dialog instead of racing it.
      if (probe.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        locks_were_free = false;
      }
    }
    return answer;
  }
  AppState* state_;
};

class CommandStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user key must go to the private key file inside the temporary home.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus != nullptr) saved_bus_ = bus;
    ::setenv("DBUS_SESSION_BUS_ADDRESS",
             ("unix:path=" + (home_.root() / "no-bus").string()).c_str(), 1);
    // try_get gives null if setup_app did not register an AppState.
    ASSERT_TRUE(setup_app(app_));
    state_ = app_.states.try_get<AppState>();
    ASSERT_NE(state_, nullptr);
  }
  // Puts the bus variable back as it was, or unsets it if it had no value before.
  void TearDown() override {
    if (saved_bus_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }

  // Returns a copy of the vault record, taken while the vault lock is held.
  VaultRecord record() { return **state_->vault.lock(); }
  // Redirects key-file writes; a path inside a folder that does not exist makes the write fail.
  void set_key_path(const std::filesystem::path& path) { (*state_->vault.lock())->key_path = path; }

  test::TempHome home_;
  std::optional<std::string> saved_bus_;
  calls::AppHandle app_;
  AppState* state_ = nullptr;
};

// A failed key-file write must leave the record and password_unlocked as they were, and a retry
// with the real path must then succeed.
TEST_F(CommandStateTest, FailedKeyFileWriteLeavesTheRecordAsOnDisk) {
  ASSERT_TRUE(open_vault(*state_));
  const std::filesystem::path real_path = record().key_path;
  set_key_path(home_.root() / "no such folder" / "vault.key");
  auto text = set_password(*state_, "pw");
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("写入密钥文件失败: ")) << text.error();
  EXPECT_FALSE(record().has_password);
  EXPECT_FALSE(record().salt.has_value());
  EXPECT_FALSE(record().recovery_hash.has_value());
  EXPECT_FALSE(state_->password_unlocked.load());

  set_key_path(real_path);
  auto good = set_password(*state_, "pw");
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(record().has_password);
  EXPECT_TRUE(state_->password_unlocked.load());
}

// A recovery that fails to write the key file keeps password mode. Once recovery succeeds, the
// record drops the password and password_unlocked is cleared.
TEST_F(CommandStateTest, FailedKeyFileWriteDuringRecoveryKeepsThePassword) {
  ASSERT_TRUE(open_vault(*state_));
  auto text = set_password(*state_, "pw");
  ASSERT_TRUE(text);
  const auto file = home_.root() / "r.key";
  test::write_file(file, *text);
  WatchingDialogs dialogs(state_);
  dialogs.answer = file;

  const std::filesystem::path real_path = record().key_path;
  set_key_path(home_.root() / "no such folder" / "vault.key");
  auto failed = recover_with_file(*state_, &dialogs);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("写入密钥文件失败: ")) << failed.error();
  EXPECT_TRUE(record().has_password);

  set_key_path(real_path);
  ASSERT_TRUE(recover_with_file(*state_, &dialogs));
  EXPECT_FALSE(record().has_password);
  EXPECT_FALSE(state_->password_unlocked.load());
  // Covers both recovery calls, each of which opened the dialog.
  EXPECT_TRUE(dialogs.locks_were_free);
}

// The dek lock is poisoned before any unlock is tried.
TEST_F(CommandStateTest, PoisonedDataKeyLockKeepsTheStoredConnection) {
  try {
    auto held = state_->dek.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto opened = open_vault(*state_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "poisoned lock: another task failed inside");
  // The database connection is still stored after open_vault fails on the dek lock.
  EXPECT_TRUE(state_->db.lock().value()->has_value());
  // The second call sees the connection and answers at once.
  EXPECT_TRUE(open_vault(*state_));
}

// The answer is left empty, so both dialogs count as cancelled; the test checks their options and
// that neither command holds a lock meanwhile.
TEST_F(CommandStateTest, DialogsGetTheirOptionsAndNoLockIsHeldWhileTheyAreOpen) {
  ASSERT_TRUE(open_vault(*state_));
  WatchingDialogs dialogs(state_);
  EXPECT_EQ(save_recovery_file(&dialogs, "x").error(), "已取消保存");
  ASSERT_TRUE(dialogs.last_options);
  EXPECT_EQ(dialogs.last_options->title, "保存恢复文件");
  ASSERT_EQ(dialogs.last_options->filters.size(), 1u);
  EXPECT_EQ(dialogs.last_options->filters[0].label, "恢复文件");
  EXPECT_EQ(dialogs.last_options->filters[0].extensions, (std::vector<std::string>{"key", "json"}));
  EXPECT_EQ(dialogs.last_options->default_extension, "key");
  // The save dialog suggests a file name ending in .key, and the open dialog suggests none.
  EXPECT_EQ(dialogs.last_options->initial_name, "Kestrova Zandell恢复文件.key");

  EXPECT_EQ(recover_with_file(*state_, &dialogs).error(), "已取消选择");
  EXPECT_EQ(dialogs.last_options->title, "选择恢复文件");
  EXPECT_EQ(dialogs.last_options->filters[0].label, "恢复文件");
  EXPECT_EQ(dialogs.last_options->default_extension, "key");
  EXPECT_EQ(dialogs.last_options->initial_name, "");
  EXPECT_TRUE(dialogs.locks_were_free);

  // Without a dialogs service every dialog counts as cancelled.
  EXPECT_EQ(save_recovery_file(nullptr, "x").error(), "已取消保存");
  EXPECT_EQ(recover_with_file(*state_, nullptr).error(), "已取消选择");
}

}  // namespace
}  // namespace zk::app
