/*
 * Drives setup_app on a throwaway home and checks what a start leaves behind in the data, config
 * and runtime folders. A successful start registers an AppState in the handle's states, holding
 * the folder paths, the locked-out database and data key, the vault record read from or written to
 * vault.key, and whether this copy holds the data folder lock. A failed start registers no
 * AppState and reports one error text. Later starts are checked for reusing the key file,
 * shredding noted leftovers, making loose files private again, and refusing files or links owned
 * by another user. Starts on a folder that is held, cannot be locked or is read-only are checked
 * for changing nothing.
 */
#include "app/setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include "app/app_state.h"
#include "calls/app_handle.h"
#include "platform/data_folder_lock.h"
#include "platform/leftover_files.h"
#include "support/files.h"
#include "support/read_only_folder.h"
#include "support/refused_calls.h"
#include "support/temp_home.h"
#include "vault/dpapi.h"
#include "vault/key_file.h"
#include "vault/start_cleanup.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// The TempHome supplies the data, config and runtime folders that setup_app resolves, so each test
// starts from an empty home of its own.
class Setup : public ::testing::Test {
 protected:
  void SetUp() override { home_.isolate_session_bus(); }
  // The key file path expected both on disk and in the vault record's key_path.
  fs::path key_path() const { return home_.app_data_dir() / "vault.key"; }
  test::TempHome home_;
};

TEST_F(Setup, FirstStartCreatesTheFoldersAndAVaultInDpapiMode) {
  calls::AppHandle app;
  auto done = setup_app(app);
  // On failure the Result carries the error text, which the assertion prints.
  ASSERT_TRUE(done) << done.error();
  AppState* state = app.states.try_get<AppState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->data_dir, home_.app_data_dir());
  EXPECT_EQ(state->files_dir, home_.app_data_dir() / "files");
  struct stat st {};
  ASSERT_EQ(::stat(state->data_dir.c_str(), &st), 0);
  // Only owner bits are expected on the data folder, 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_directory(state->files_dir));
  EXPECT_FALSE(state->password_unlocked.load());
  EXPECT_TRUE(state->holds_data_folder_lock);
  // The database handle and the data key both stay empty until an unlock, so current_dek answers
  // with the not-unlocked error.
  EXPECT_FALSE(**state->db.lock());
  EXPECT_FALSE(**state->dek.lock());
  EXPECT_EQ(current_dek(*state).error(), "应用未解锁");

  std::string text = test::read_file(key_path());
  // A new vault has no password: the pretty-printed key file records dpapi mode with a null salt
  // and a null recovery hash.
  EXPECT_NE(text.find("\"mode\": \"dpapi\""), std::string::npos);
  EXPECT_NE(text.find("\"salt\": null"), std::string::npos);
  EXPECT_NE(text.find("\"recovery_hash\": null"), std::string::npos);
  auto vault = state->vault.lock();
  ASSERT_TRUE(vault);
  EXPECT_EQ((*vault)->key_path, key_path());
  // The wrapped data key unwraps through dpapi_unprotect to 32 bytes.
  EXPECT_EQ(dpapi_unprotect((*vault)->wrapped_dek).value().size(), 32u);
  // The database is left for the first unlock; the lock file is private like the rest.
  for (const auto& entry : fs::directory_iterator(state->data_dir)) {
    // After a first start only these three names may exist; no database file is made yet.
    EXPECT_TRUE(entry.path().filename() == "files" || entry.path().filename() == "vault.key" ||
                entry.path().filename() == "zandell.lock")
        << entry.path();
  }
  // The lock file is created 0600 like the key file.
  ASSERT_EQ(::stat((state->data_dir / "zandell.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Runtime-folder copies named kz_ with 32 hex digits are removed once their modification time is
// more than a minute old; a fresh one stays.
TEST_F(Setup, StartRemovesPlaintextCopiesOlderThanAMinute) {
  const fs::path old_copy = home_.runtime_dir() / "kz_0123456789abcdef0123456789abcdef.pdf";
  const fs::path young_copy = home_.runtime_dir() / "kz_fedcba9876543210fedcba9876543210.pdf";
  std::ofstream(old_copy) << "old";
  std::ofstream(young_copy) << "young";
  // Backdating by two minutes puts the old copy past the one-minute limit without the test
  // waiting.
  const auto two_minutes_ago = fs::last_write_time(old_copy) - std::chrono::minutes(2);
  fs::last_write_time(old_copy, two_minutes_ago);

  calls::AppHandle app;
  ASSERT_TRUE(setup_app(app));
  EXPECT_FALSE(fs::exists(old_copy));
  EXPECT_TRUE(fs::exists(young_copy));
}

TEST_F(Setup, SecondStartLoadsTheSameDataKey) {
  Result<SecretBytes> first_dek;
  {
    // The block ends the first handle before the second start; a live one would still hold the
    // folder and the second start would be refused, as the held-folder test shows.
    calls::AppHandle first;
    ASSERT_TRUE(setup_app(first));
    first_dek = dpapi_unprotect((*first.states.try_get<AppState>()->vault.lock())->wrapped_dek);
  }
  const std::string text = test::read_file(key_path());

  calls::AppHandle second;
  ASSERT_TRUE(setup_app(second));
  // The second start reads the key file without rewriting it, and its record unwraps to the same
  // 32-byte key.
  EXPECT_EQ(test::read_file(key_path()), text);
  auto second_dek =
      dpapi_unprotect((*second.states.try_get<AppState>()->vault.lock())->wrapped_dek);
  ASSERT_TRUE(first_dek && second_dek);
  EXPECT_EQ(*first_dek, *second_dek);
}

TEST_F(Setup, ExistingEmptyFoldersAreFine) {
  // A files folder that already exists is accepted and the key file is still created beside it.
  fs::create_directories(home_.app_data_dir() / "files");
  calls::AppHandle app;
  EXPECT_TRUE(setup_app(app));
  EXPECT_TRUE(fs::exists(key_path()));
}

TEST_F(Setup, BrokenKeyFileStopsStartAndIsKept) {
  fs::create_directories(home_.app_data_dir());
  std::ofstream(key_path()) << "{}";
  calls::AppHandle app;
  auto done = setup_app(app);
  ASSERT_FALSE(done);
  // A key file that does not parse aborts the start with the parser's message after the
  // corrupt-key prefix, and the file is left exactly as it was.
  EXPECT_EQ(done.error(), "密钥文件损坏: missing field `version` at line 1 column 2");
  EXPECT_EQ(app.states.try_get<AppState>(), nullptr);
  EXPECT_EQ(test::read_file(key_path()), "{}");
}

TEST_F(Setup, DataFolderBlockedByAFile) {
  fs::create_directories(home_.data_home());
  // A regular file where the data folder belongs makes folder creation fail with errno 17,
  // reported in the os error form.
  std::ofstream(home_.app_data_dir()) << "x";
  calls::AppHandle app;
  auto done = setup_app(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "File exists (os error 17)");
  EXPECT_EQ(app.states.try_get<AppState>(), nullptr);
}

TEST_F(Setup, UnreadableUserKeyStopsFirstStartWithoutAKeyFile) {
  fs::create_directories(home_.config_home() / "com.kestrova.zandell");
  // A user.key with unusable content in the config folder makes DPAPI protection fail, so the
  // first start stops before any key file is written.
  std::ofstream(home_.config_home() / "com.kestrova.zandell" / "user.key") << "short";
  calls::AppHandle app;
  auto done = setup_app(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "DPAPI 加密失败");
  EXPECT_FALSE(fs::exists(key_path()));
}

// Temporaries that interrupted writes noted are shredded at start, before the key file is read;
// what merely resembles one stays, whatever an older note says.
TEST_F(Setup, StartShredsTheLeftoversOfInterruptedWrites) {
  {
    calls::AppHandle first;
    ASSERT_TRUE(setup_app(first));
  }
  const std::string key_text = test::read_file(key_path());
  const fs::path data = home_.app_data_dir();
  // A folder outside the data folder, standing for a place picked for a recovery file.
  const fs::path chosen = home_.root() / "stick";
  fs::create_directories(chosen);
  // Names that only resemble temporaries, plus the recovery file and a lookalike of its temporary;
  // none was noted by a write in progress, so each must keep its content.
  const fs::path kept[] = {
      data / ".vault.key.Ab12Cd",
      data / "vault.key.Ab12Cd",
      chosen / "Kestrova Zandell恢复文件.key",
      chosen / "Kestrova Zandell恢复文件.key.q1W2e3",
  };
  for (const auto& path : kept) test::write_file(path, "mine");
  // A pending note naming the chosen recovery file; the start removes the note but leaves the file
  // it names.
  test::write_file(data / ".recovery-save.pending",
                   (chosen / "Kestrova Zandell恢复文件.key").string());
  // A key-file write that a crash cut off: noted, created, partly written, never cleared.
  const fs::path marker = home_.root() / "leftover-name";
  // The noted write runs in a child that ends with _exit, skipping destructors and atexit
  // handlers, so the note and the partly written temporary outlive the process as after a crash.
  const pid_t child = ::fork();
  if (child == 0) {
    auto noted =
        platform::create_noted_file(data, data, ".vault.key.", platform::LeftoverKind::kSecret);
    if (noted && ::write(noted->fd, "secret", 6) == 6)
      test::write_file(marker, noted->path.string());
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const fs::path leftover = test::read_file(marker);
  ASSERT_EQ(test::read_file(leftover), "secret");
  // An open descriptor keeps the file's content reachable after its name is unlinked, so the
  // overwrite can be checked once the name is gone.
  const int watch = ::open(leftover.c_str(), O_RDONLY);
  ASSERT_GE(watch, 0);

  calls::AppHandle app;
  ASSERT_TRUE(setup_app(app));
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_FALSE(fs::exists(data / ".recovery-save.pending"));
  for (const auto& path : kept) EXPECT_EQ(test::read_file(path), "mine") << path;
  // Shredding happens before the key file is read, and the key file itself is left byte for byte
  // as it was.
  EXPECT_EQ(test::read_file(key_path()), key_text);
  // Overwritten before it was unlinked.
  char bytes[6] = {};
  // Reading six bytes at offset 0 through the kept descriptor gives zeros where "secret" was.
  EXPECT_EQ(::pread(watch, bytes, sizeof bytes, 0), 6);
  EXPECT_EQ(std::string(bytes, sizeof bytes), std::string(6, '\0'));
  ::close(watch);
}

// Every folder and file the program owns, the user key and its folder included, is set back to
// 0700 for folders and 0600 for files however loose it was made.
TEST_F(Setup, StartMakesLooseFilesPrivateAgain) {
  {
    calls::AppHandle first;
    ASSERT_TRUE(setup_app(first));
  }
  const fs::path data = home_.app_data_dir();
  const fs::path user_key = home_.config_home() / "com.kestrova.zandell" / "user.key";
  ASSERT_TRUE(fs::exists(user_key));
  // An empty database file, so the database's own mode is part of the check.
  test::write_file(data / "zandell.db", "");
  fs::create_directories(data / "files" / "7");
  // An attachment under the stored-form name, inside a per-item folder.
  test::write_file(data / "files" / "7" / "0123456789ab_scan.pdf", "plain");
  const std::pair<fs::path, mode_t> cases[] = {
      {data / "files" / "7", 0755},
      {data / "files" / "7" / "0123456789ab_scan.pdf", 0644},
      {data, 0777},
      {data / "files", 0755},
      {key_path(), 0666},
      {user_key, 0644},
      {user_key.parent_path(), 0750},
      {data / "zandell.db", 0604},
  };
  // Each entry is loosened in turn; the start must restore all of them.
  for (const auto& [path, loose] : cases) ASSERT_EQ(::chmod(path.c_str(), loose), 0) << path;

  calls::AppHandle app;
  ASSERT_TRUE(setup_app(app));
  for (const auto& [path, loose] : cases) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, fs::is_directory(path) ? 0700u : 0600u) << path;
  }
}

// lstat reads a symlink's own mode rather than its target's, and 07777 keeps the setuid, setgid
// and sticky bits in the comparison; a failing lstat is recorded as a test failure and returns the
// zeroed mode.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(Setup, ASecondStartOnAHeldFolderStopsBeforeTouchingAnything) {
  calls::AppHandle running;
  // The first handle stays alive through the test, so it keeps holding the data folder.
  ASSERT_TRUE(setup_app(running));
  const fs::path data = home_.app_data_dir();
  // What the running copy may be in the middle of: a key file being written under its
  // temporary name, a plaintext copy just made for an application to read.
  const fs::path writing = data / ".vault.key.Ab12Cd";
  test::write_file(writing, "half a key");
  // The key file is loosened to 0644; a start that ran its clean-up would set it back to 0600.
  ASSERT_EQ(::chmod(key_path().c_str(), 0644), 0);

  calls::AppHandle second;
  auto done = setup_app(second);
  ASSERT_FALSE(done);
  // The refusal text is kDataFolderInUseText followed by the data folder path, with nothing
  // registered and nothing shredded or re-moded.
  EXPECT_EQ(done.error(), std::string(platform::kDataFolderInUseText) + data.string());
  EXPECT_EQ(second.states.try_get<AppState>(), nullptr);
  EXPECT_EQ(test::read_file(writing), "half a key");
  EXPECT_EQ(mode_of(key_path()), 0644u);
}

// Everything in the data folder that is not what the program makes there is left as it is:
// links are never followed and a file with a second name is not re-moded or removed.
TEST_F(Setup, StartLeavesLinksAndForeignFilesInTheDataFolderAlone) {
  {
    calls::AppHandle first;
    ASSERT_TRUE(setup_app(first));
  }
  const fs::path data = home_.app_data_dir();
  const fs::path outside = home_.root() / "outside";
  fs::create_directories(outside);
  // "files" moved to the user's pictures and linked back.
  const fs::path pictures = home_.root() / "Pictures";
  fs::create_directories(pictures / "2023");
  for (const char* photo : {"a.jpg", "b.jpg", "c.jpg"}) {
    test::write_file(pictures / "2023" / photo, "photo");
    ASSERT_EQ(::chmod((pictures / "2023" / photo).c_str(), 0644), 0);
  }
  ASSERT_EQ(::chmod(pictures.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((pictures / "2023").c_str(), 0755), 0);
  // The real files folder is replaced by a symlink to the pictures folder.
  fs::remove(data / "files");
  fs::create_directory_symlink(pictures, data / "files");
  // An attachment stored through the link is still the program's own and made private.
  fs::create_directories(pictures / "7");
  ASSERT_EQ(::chmod((pictures / "7").c_str(), 0755), 0);
  test::write_file(pictures / "7" / "0123456789ab_scan.pdf", "plain");
  ASSERT_EQ(::chmod((pictures / "7" / "0123456789ab_scan.pdf").c_str(), 0644), 0);
  // A database companion that is a link to a file elsewhere, and a stored-form name that is a
  // hard link to one.
  test::write_file(outside / "notes.txt", "mine");
  test::write_file(outside / "shared.pdf", "mine");
  ASSERT_EQ(::chmod((outside / "notes.txt").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((outside / "shared.pdf").c_str(), 0644), 0);
  // A symlink under a database companion's name; its target must keep 0644.
  fs::create_symlink(outside / "notes.txt", data / "zandell.db-wal");
  // A hard link under a stored-form attachment name; a file with a second name keeps its mode and
  // stays.
  ASSERT_EQ(
      ::link((outside / "shared.pdf").c_str(), (pictures / "7" / "aaaaaaaaaaaa_x.pdf").c_str()), 0);

  calls::AppHandle app;
  ASSERT_TRUE(setup_app(app));
  // The link target, its photos, the per-item folder reached through the link and both outside
  // files all keep their modes.
  const std::pair<fs::path, mode_t> untouched[] = {
      {pictures, 0755},       {pictures / "2023", 0755},     {pictures / "2023" / "a.jpg", 0644},
      {pictures / "7", 0755}, {outside / "notes.txt", 0644}, {outside / "shared.pdf", 0644},
  };
  for (const auto& [path, mode] : untouched) EXPECT_EQ(mode_of(path), mode) << path;
  // The single-named attachment reached through the link is made private.
  EXPECT_EQ(mode_of(pictures / "7" / "0123456789ab_scan.pdf"), 0600u);
  for (const char* photo : {"a.jpg", "b.jpg", "c.jpg"}) {
    EXPECT_EQ(test::read_file(pictures / "2023" / photo), "photo");
  }
}

TEST_F(Setup, FilesOfAnotherUserStopTheStart) {
  // Giving a file to another uid needs root, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  {
    calls::AppHandle first;
    ASSERT_TRUE(setup_app(first));
  }
  const fs::path user_key = home_.config_home() / "com.kestrova.zandell" / "user.key";
  // For the data folder, the key file and the user key in turn, ownership by uid 4242 stops the
  // start with the other-user error naming that path, and the loosened mode is left as set;
  // ownership returns to root before the next case.
  for (const fs::path& path : {home_.app_data_dir(), key_path(), user_key}) {
    ASSERT_EQ(::chmod(path.c_str(), fs::is_directory(path) ? 0777 : 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
    calls::AppHandle app;
    auto done = setup_app(app);
    ASSERT_FALSE(done) << path;
    EXPECT_EQ(done.error(), "拒绝使用其他用户的文件: " + path.string());
    EXPECT_EQ(app.states.try_get<AppState>(), nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, fs::is_directory(path) ? 0777u : 0666u) << "left as it was";
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  }
}

// What a copy that holds no lock would disturb: a key file being written by another copy under
// its temporary name, and loose modes that are not this copy's to change.
struct LeftAlone {
  fs::path writing;
  fs::path key;
  // Plants a temporary under the key file's prefix and loosens the key file to 0644 and the data
  // folder to 0755; a start that cleaned up would shred the first and tighten the others.
  void plant(const fs::path& data) {
    writing = data / ".vault.key.Ab12Cd";
    key = data / "vault.key";
    test::write_file(writing, "half a key");
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  }
  // what labels each failure with the case that caused it.
  void expect_untouched(const fs::path& data, const std::string& what) const {
    EXPECT_EQ(test::read_file(writing), "half a key") << what;
    EXPECT_EQ(mode_of(key), 0644u) << what;
    EXPECT_EQ(mode_of(data), 0755u) << what;
  }
};

// A file system without locks, or a disk too full for the lock file at the first start after
// an upgrade: the vault starts, without the lock, and removes or changes nothing.
TEST_F(Setup, AFolderThatCannotBeLockedStartsWithoutCleanUp) {
  // Which call is refused, the errno it fails with, and whether zandell.lock exists beforehand: a
  // refused flock needs the lock file present, while a refused create needs it absent.
  struct Case {
    test::RefusedCall call;
    int code;
    bool lock_file_exists;
  };
  const Case cases[] = {
      {test::RefusedCall::kFlock, ENOLCK, true},
      {test::RefusedCall::kOpenCreating, ENOSPC, false},
      {test::RefusedCall::kOpenCreating, EDQUOT, false},
  };
  {
    calls::AppHandle first;
    ASSERT_TRUE(setup_app(first));
  }
  const fs::path data = home_.app_data_dir();
  for (const auto& [call, code, lock_file_exists] : cases) {
    const std::string what = test::describe(call) + " refused with " + std::to_string(code);
    // Removing the lock file makes the start try to create it, the call refused in those cases.
    if (!lock_file_exists) fs::remove(data / "zandell.lock");
    LeftAlone left;
    left.plant(data);
    calls::AppHandle app;
    // done starts as a failure, so a setup that never ran cannot pass as a success.
    Status done = fail("not run");
    std::string why;
    // run_with_refused_call returns false with the reason in why when the refusal cannot be
    // arranged, and the test is then skipped.
    if (!test::run_with_refused_call(
            call, code, [&] { done = setup_app(app); }, why)) {
      GTEST_SKIP() << why;
    }
    ASSERT_TRUE(done) << what << ": " << done.error();
    AppState* state = app.states.try_get<AppState>();
    ASSERT_NE(state, nullptr) << what;
    // The start succeeds without the lock, and because it holds none it removes and re-modes
    // nothing.
    EXPECT_FALSE(state->holds_data_folder_lock) << what;
    left.expect_untouched(data, what);
    // The planted temporary is removed before the next case plants it again.
    fs::remove(left.writing);
  }
}

// A data folder on a read-only file system (a backup disc, a read-only mount) opens with the
// vault it holds; one without a vault yet says why none can be made.
TEST_F(Setup, AReadOnlyDataFolderStarts) {
  {
    calls::AppHandle first;
    ASSERT_TRUE(setup_app(first));
  }
  const fs::path data = home_.app_data_dir();
  const std::string key_text = test::read_file(key_path());
  // Each way of making the folder read-only is tried with a vault already in it.
  for (const auto way : {test::ReadOnlyWay::kBindMount, test::ReadOnlyWay::kFolderMode}) {
    const std::string what = test::describe(way);
    LeftAlone left;
    left.plant(data);
    {
      // The inner block limits read_only to the start itself; the checks and the removal that
      // follow run after it is destroyed.
      test::ReadOnlyFolder read_only(data, way);
      if (!read_only.active()) {
        // A way that cannot be arranged is reported and passed over, so the other way still runs,
        // which GTEST_SKIP would prevent by ending the whole test.
        std::cout << "[ SKIPPED  ] " << what << ": " << read_only.why_not() << "\n";
        continue;
      }
      calls::AppHandle app;
      auto done = setup_app(app);
      ASSERT_TRUE(done) << what << ": " << done.error();
      AppState* state = app.states.try_get<AppState>();
      ASSERT_NE(state, nullptr);
      EXPECT_FALSE(state->holds_data_folder_lock) << what;
      // The vault is read from the existing key file even though nothing can be written.
      EXPECT_EQ((*state->vault.lock())->key_path, key_path());
    }
    left.expect_untouched(data, what);
    EXPECT_EQ(test::read_file(key_path()), key_text);
    fs::remove(left.writing);
  }

  // Without a key file a read-only folder cannot get one: the write fails with os error 30 on a
  // bind mount and os error 13 under folder modes.
  fs::remove(key_path());
  const std::pair<test::ReadOnlyWay, std::string> no_vault_yet[] = {
      {test::ReadOnlyWay::kBindMount, "写入密钥文件失败: Read-only file system (os error 30)"},
      {test::ReadOnlyWay::kFolderMode, "写入密钥文件失败: Permission denied (os error 13)"},
  };
  for (const auto& [way, error] : no_vault_yet) {
    test::ReadOnlyFolder read_only(data, way);
    if (!read_only.active()) continue;
    calls::AppHandle app;
    auto done = setup_app(app);
    ASSERT_FALSE(done) << test::describe(way);
    EXPECT_EQ(done.error(), error);
  }
}

// Names in the data folder and the user-key folder that another user planted (in a folder that
// was open to them before the first start) stop the start before anything is read or written
// through them; what they lead to is left as it was.
TEST_F(Setup, NamesOfAnotherUserStopTheStartBeforeAnythingGoesThroughThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  constexpr uid_t kOther = 65534;
  {
    calls::AppHandle first;
    ASSERT_TRUE(setup_app(first));
  }
  const fs::path data = home_.app_data_dir();
  const fs::path config = home_.config_home() / "com.kestrova.zandell";
  const fs::path theirs = home_.root() / "theirs";
  fs::create_directories(theirs);
  const fs::path their_file = theirs / "empty";
  const fs::path their_folder = theirs / "folder";
  // lchown changes the owner of a link itself rather than its target.
  const auto give_away = [&](const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0) << path;
  };
  // The user's own link to another user's file or folder is as much theirs.
  enum class Plant { kTheirLink, kOwnLinkToTheirs, kTheirFile };
  // Each database name, the lock file, the files folder, the user key, the config folder and the
  // data folder itself are planted in turn.
  const std::pair<fs::path, Plant> cases[] = {
      {data / "zandell.db", Plant::kTheirLink},
      {data / "zandell.db", Plant::kOwnLinkToTheirs},
      {data / "zandell.db", Plant::kTheirFile},
      {data / "zandell.db-wal", Plant::kTheirLink},
      {data / "zandell.db-shm", Plant::kTheirFile},
      {data / "zandell.db-journal", Plant::kTheirFile},
      {data / "zandell.lock", Plant::kTheirLink},
      {data / "zandell.lock", Plant::kTheirFile},
      {data / "files", Plant::kTheirLink},
      {data / "files", Plant::kOwnLinkToTheirs},
      {config / "user.key", Plant::kTheirLink},
      {config, Plant::kOwnLinkToTheirs},
      {home_.app_data_dir(), Plant::kTheirLink},
  };
  for (const auto& [path, plant] : cases) {
    // Their file and folder are remade for every case, so each check starts from an empty, 0666
    // file and an empty folder.
    test::write_file(their_file, "");
    ASSERT_EQ(::chmod(their_file.c_str(), 0666), 0);
    give_away(their_file);
    // Folder names get a folder target, all other names a file target.
    const bool folder = path.filename() == "files" || path == config || path == data;
    fs::create_directories(their_folder);
    give_away(their_folder);
    const fs::path target = folder ? their_folder : their_file;
    const fs::path kept = path.string() + ".kept";
    // The program's own entry at that name is moved aside and restored after the case.
    if (fs::exists(fs::symlink_status(path))) fs::rename(path, kept);
    // Their file is held as a lock of theirs would hold it.
    int holder = -1;
    if (plant == Plant::kTheirFile) {
      test::write_file(path, "");
      give_away(path);
      holder = ::open(path.c_str(), O_RDONLY);
      // Even with the flock taken elsewhere, the expected error is the ownership one, not the
      // in-use one.
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    } else {
      // A kOwnLinkToTheirs link stays owned by the test user; only what it leads to belongs to the
      // other uid.
      folder ? fs::create_directory_symlink(target, path) : fs::create_symlink(target, path);
      if (plant == Plant::kTheirLink) give_away(path);
    }

    calls::AppHandle app;
    auto done = setup_app(app);
    ASSERT_FALSE(done) << path;
    EXPECT_EQ(done.error(), "拒绝使用其他用户的文件: " + path.string());
    EXPECT_EQ(app.states.try_get<AppState>(), nullptr);
    // Nothing was written through the planted name: their file is still empty and 0666, and their
    // folder still empty.
    EXPECT_EQ(test::read_file(their_file), "") << path;
    EXPECT_EQ(mode_of(their_file), 0666u) << path;
    EXPECT_TRUE(fs::is_empty(their_folder)) << path;

    // The holder is closed and the planted name removed before the kept entry goes back.
    if (holder >= 0) ::close(holder);
    fs::remove(path);
    if (fs::exists(fs::symlink_status(kept))) fs::rename(kept, path);
    fs::remove_all(their_folder);
  }
}
}  // namespace
}  // namespace zk
