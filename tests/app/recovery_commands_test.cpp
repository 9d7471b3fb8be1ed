// The recovery-file commands end to end, with the file dialogs answered from the test host's
// scripted queue.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "host_helpers.h"
#include "support/crash_left.h"

namespace zk::test {
namespace {

// Each test starts with a running host and an opened vault, and works in the test home, where the
// dialogs' answers point.
class RecoveryCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.running()) << host_.startup_error();
    ASSERT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  }

  // Returns the recovery file text that setting the password produces.
  std::string set_password(std::string_view password) {
    return expect_ok(host_.invoke("set_password", password_args(password))).get<std::string>();
  }

  // Queues one path as the answer to the next file dialog the host opens; any status other than
  // 200 fails the test.
  void answer_dialog(const std::filesystem::path& path) {
    ASSERT_EQ(host_.queue_dialogs("[" + TestHost::quote(path.string()) + "]").status, 200);
  }

  // Sends the content as a quoted JSON string, so quotes and newlines in it reach the host intact.
  HttpReply save(const std::string& content) {
    return host_.invoke("save_recovery_file", "{\"content\":" + TestHost::quote(content) + "}");
  }

  // The raw key file, compared before and after a call to show it changed nothing.
  std::string vault_key() { return read_file(host_.app_data_dir() / "vault.key"); }

  std::filesystem::path dir() const { return host_.home(); }

  TestHost host_;
};

TEST_F(RecoveryCommandsTest, SaveThenRecoverRemovesThePasswordAndUnlocks) {
  const std::string text = set_password("secret");
  // A typed name without an extension gets ".key".
  answer_dialog(dir() / "my recovery");
  // The reply is the path actually written, with the extension added.
  const auto saved = expect_ok(save(text));
  const std::filesystem::path path = dir() / "my recovery.key";
  EXPECT_EQ(saved, path.string());
  EXPECT_EQ(read_file(path), text);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The file is readable by its owner only, whatever the mode a plain write would give.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // After a restart the password still guards the vault, so recovery has something to remove.
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  EXPECT_EQ(expect_ok(host_.invoke("get_auth_state"))["has_password"], true);
  answer_dialog(path);
  EXPECT_TRUE(expect_ok(host_.invoke("recover_with_file")).is_null());
  EXPECT_EQ(expect_ok(host_.invoke("get_auth_state"))["has_password"], false);
  // Recovery returns the key file to dpapi mode and drops both the salt and the recovery hash.
  const auto file = key_file(host_);
  EXPECT_EQ(file["mode"], "dpapi");
  EXPECT_TRUE(file["salt"].is_null());
  EXPECT_TRUE(file["recovery_hash"].is_null());
  // Unlocked in this process, and by DPAPI at the next start.
  EXPECT_EQ(expect_ok(host_.invoke("list_files", R"({"itemId":1})")), nlohmann::json::array());
  // With the salt gone, the old password can no longer be checked at all.
  EXPECT_EQ(expect_error(host_.invoke("verify_password", password_args("secret"))), "缺少盐值");
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  EXPECT_TRUE(expect_ok(host_.invoke("open_vault")).is_null());
  // The used file is void now: there is no password to remove.
  answer_dialog(path);
  EXPECT_EQ(expect_error(host_.invoke("recover_with_file")), "当前未设置密码，无需恢复");
}

TEST_F(RecoveryCommandsTest, SavingKeepsAGivenExtensionAndOverwritesAnExistingFile) {
  const std::string text = set_password("pw");
  const std::filesystem::path path = dir() / "backup.json";
  // The old content is longer than the new, so any tail left behind by a write without truncation
  // would show in the comparison below.
  write_file(path, "an older and much longer file content that must disappear entirely");
  ::chmod(path.c_str(), 0644);
  answer_dialog(path);
  EXPECT_EQ(expect_ok(save(text)), path.string());
  EXPECT_EQ(read_file(path), text);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Overwriting also tightens the existing 0644 mode to 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A save cut off by a crash (the host ends with SIGXFSZ in the middle of writing the temporary)
// leaves that temporary for the next start to shred. The user's own files beside the target,
// older recovery files among them, stay whole.
TEST_F(RecoveryCommandsTest, AStartAfterASaveCutOffByACrashRemovesOnlyItsTemporary) {
  const std::string text = set_password("pw");
  const std::filesystem::path keys = dir() / "keys";
  std::filesystem::create_directories(keys);
  const std::filesystem::path target = keys / "recovery.key";
  answer_dialog(target);
  // A first, complete save, so the target holds the right text before the cut-off save.
  ASSERT_EQ(expect_ok(save(text)), target.string());
  // Every name starts with "recovery.key.", as the temporary does, so a sweep matching on that
  // prefix alone would take them.
  const std::set<std::string> users_files = {"recovery.key.backup", "recovery.key.2025v1",
                                             "recovery.key.a1b2c3", "recovery.key.txt"};
  for (const std::string& name : users_files) write_file(keys / name, "the user's own " + name);
  const auto names_in_keys = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(keys))
      names.insert(e.path().filename());
    return names;
  };

  // With a 4096-byte limit, writing 65536 bytes ends the host; status 0 means no reply came.
  ASSERT_TRUE(limit_file_size(host_.pid(), 4096));
  answer_dialog(target);
  EXPECT_EQ(save(std::string(65536, 'x')).status, 0);
  // Taking away the target and the user's files leaves exactly the temporary the crash left.
  std::set<std::string> crashed = names_in_keys();
  crashed.erase("recovery.key");
  for (const std::string& name : users_files) crashed.erase(name);
  ASSERT_EQ(crashed.size(), 1u) << "the temporary the crash left";
  const std::string temporary = *crashed.begin();
  ASSERT_TRUE(temporary.starts_with("recovery.key."));

  // Only the start runs here: no command is sent before the folder is checked.
  ASSERT_TRUE(host_.restart()) << host_.startup_error();
  std::set<std::string> expected = users_files;
  expected.insert("recovery.key");
  EXPECT_EQ(names_in_keys(), expected);
  for (const std::string& name : users_files) {
    EXPECT_EQ(read_file(keys / name), "the user's own " + name);
  }
  // The cut-off save never replaced the target, so it still holds the first save's text.
  EXPECT_EQ(read_file(target), text);
}

TEST_F(RecoveryCommandsTest, CancelledDialogsChangeNothing) {
  const std::string text = set_password("pw");
  const std::string key_before = vault_key();
  // Sorted full paths of the home folder, to show that no cancelled dialog created a file.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto files_before = listing();

  // An empty queue cancels, and so does an explicit null.
  EXPECT_EQ(expect_error(save(text)), "已取消保存");
  ASSERT_EQ(host_.queue_dialogs("[null]").status, 200);
  EXPECT_EQ(expect_error(save(text)), "已取消保存");
  // The open dialog cancels the same way, with its own message, both on an empty queue and on
  // null.
  EXPECT_EQ(expect_error(host_.invoke("recover_with_file")), "已取消选择");
  ASSERT_EQ(host_.queue_dialogs("[null]").status, 200);
  EXPECT_EQ(expect_error(host_.invoke("recover_with_file")), "已取消选择");

  EXPECT_EQ(listing(), files_before);
  EXPECT_EQ(vault_key(), key_before);
  // The vault key and the password are as they were before the cancelled dialogs.
  EXPECT_EQ(expect_ok(host_.invoke("get_auth_state"))["has_password"], true);
}

TEST_F(RecoveryCommandsTest, RefusedFilesChangeNothing) {
  const std::string old_text = set_password("pw");
  // Generating a new file voids the one set_password returned, which becomes the voided.key case
  // below.
  const std::string text =
      expect_ok(host_.invoke("generate_recovery_file", password_args("pw"))).get<std::string>();
  const std::string key_before = vault_key();
  const struct {
    const char* name;
    std::string content;
    const char* error;
  } cases[] = {
      {"voided.key", old_text, "恢复文件无效或已作废"},
      {"latin1.key", "\xff\xfe{}", "读取恢复文件失败: stream did not contain valid UTF-8"},
      {"half.key", text.substr(0, 100), nullptr},  // "恢复文件格式无效: ..."
      {"other.json", R"({"type":"something else"})", "不是有效的恢复文件"},
      {"nokey.json", R"({"type":"kestrova-zandell-recovery","recovery_key":null})",
       "恢复文件缺少密钥"},
  };
  for (const auto& c : cases) {
    write_file(dir() / c.name, c.content);
    answer_dialog(dir() / c.name);
    const std::string error = expect_error(host_.invoke("recover_with_file"));
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.name;
    } else {
      EXPECT_TRUE(error.starts_with("恢复文件格式无效: ")) << error;
    }
    // Checked after each case, so the first refusal that changed the key file is named.
    EXPECT_EQ(vault_key(), key_before) << c.name;
  }
  // A missing path and a folder fail while opening, each with the system's own error.
  answer_dialog(dir() / "missing.key");
  EXPECT_EQ(expect_error(host_.invoke("recover_with_file")),
            "读取恢复文件失败: No such file or directory (os error 2)");
  answer_dialog(dir());
  EXPECT_EQ(expect_error(host_.invoke("recover_with_file")),
            "读取恢复文件失败: Is a directory (os error 21)");
  EXPECT_EQ(vault_key(), key_before);
  // The latest file still works after all that.
  write_file(dir() / "good.key", text);
  answer_dialog(dir() / "good.key");
  EXPECT_TRUE(expect_ok(host_.invoke("recover_with_file")).is_null());
}

TEST_F(RecoveryCommandsTest, RecoveryWithNoPasswordSetChangesNothing) {
  const std::string text = set_password("pw");
  // Removing the password leaves a recovery file with a valid form but nothing to recover.
  ASSERT_TRUE(expect_ok(host_.invoke("remove_password", password_args("pw"))).is_null());
  const std::string key_before = vault_key();
  write_file(dir() / "r.key", text);
  answer_dialog(dir() / "r.key");
  EXPECT_EQ(expect_error(host_.invoke("recover_with_file")), "当前未设置密码，无需恢复");
  EXPECT_EQ(vault_key(), key_before);
}

TEST_F(RecoveryCommandsTest, SaveIntoAMissingFolderFails) {
  answer_dialog(dir() / "no such folder" / "r.key");
  EXPECT_EQ(expect_error(save("x")), "写入恢复文件失败: No such file or directory (os error 2)");
  // The save does not create missing folders on the way to the target.
  EXPECT_FALSE(std::filesystem::exists(dir() / "no such folder"));
}

TEST_F(RecoveryCommandsTest, OnlyRegularFilesAreReadAndNothingBlocks) {
  set_password("pw");
  const std::string key_before = vault_key();
  const std::filesystem::path pipe = dir() / "pipe.key";
  // A FIFO with no writer would block a plain read, and /dev/zero never ends, so both must be
  // refused before any read.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::filesystem::path& path : {pipe, std::filesystem::path("/dev/zero")}) {
    answer_dialog(path);
    EXPECT_EQ(expect_error(host_.invoke("recover_with_file")), "读取恢复文件失败: 不是普通文件")
        << path;
  }
  // A FIFO is not replaced by a save either.
  answer_dialog(pipe);
  // A save is refused onto the FIFO, and lstat shows the FIFO itself is still in place.
  EXPECT_EQ(expect_error(save("x")), "写入恢复文件失败: 不是普通文件");
  struct stat info {};
  ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(vault_key(), key_before);
}

TEST_F(RecoveryCommandsTest, SavingOverASymbolicLinkWritesThroughToItsTarget) {
  const std::filesystem::path backups = dir() / "backups";
  std::filesystem::create_directories(backups);
  write_file(backups / "real.key", "old");
  const std::filesystem::path link = dir() / "link.key";
  const std::filesystem::path dangling = dir() / "dangling.key";
  const std::filesystem::path chain = dir() / "chain.key";
  // Three kinds of link: relative, dangling with an absolute target that does not exist yet, and a
  // chain through link.key.
  std::filesystem::create_symlink("backups/real.key", link);
  std::filesystem::create_symlink(backups / "new.key", dangling);
  std::filesystem::create_symlink("link.key", chain);

  const struct {
    std::filesystem::path chosen;
    std::filesystem::path target;
    const char* content;
  } cases[] = {
      {link, backups / "real.key", "first"},
      {dangling, backups / "new.key", "second"},
      {chain, backups / "real.key", "third"},
  };
  for (const auto& c : cases) {
    answer_dialog(c.chosen);
    // The reply names the chosen path, not the resolved target.
    EXPECT_EQ(expect_ok(save(c.content)), c.chosen.string());
    // The link itself stays a link after the save, because the write goes to its end target.
    EXPECT_TRUE(std::filesystem::is_symlink(c.chosen)) << c.chosen;
    EXPECT_EQ(read_file(c.target), c.content) << c.chosen;
    struct stat info {};
    ASSERT_EQ(::stat(c.target.c_str(), &info), 0);
    // The end target gets mode 0600, including the one the dangling link's save created.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // The relative link's text is unchanged.
  EXPECT_EQ(std::filesystem::read_symlink(link), "backups/real.key");
  // No temporary is left beside the links or the targets, and the save's note is gone.
  for (const auto& folder : {dir(), backups}) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      // No name containing ".key." remains, so no temporary is left beside either end of a link.
      EXPECT_EQ(e.path().filename().string().find(".key."), std::string::npos) << e.path();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(host_.app_data_dir() / ".recovery-save.pending"));
}

}  // namespace
}  // namespace zk::test
