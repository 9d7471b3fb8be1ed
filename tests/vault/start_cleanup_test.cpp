// The start-up removes exactly the temporaries that interrupted writes noted, and nothing that
// merely looks like one: the user's own files beside a recovery file, or in the program's
// folders under names like its temporaries, survive every note that is not the program's own.
#include "vault/start_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/atomic_file.h"
#include "platform/leftover_files.h"
#include "platform/user_key_store.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using platform::LeftoverKind;

constexpr const char* kMine = "mine";
constexpr const char* kPlantedNote = ".pending-0123456789abcdef";

// Runs `work` in a child process that ends without any clean-up of its own, as a crash does;
// returns how it ended (as from waitpid).
int run_and_crash(const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class StartCleanup : public ::testing::Test {
 protected:
  StartCleanup() {
    for (const fs::path& dir : {data(), config(), keys()}) fs::create_directories(dir);
  }
  fs::path data() const { return home_.app_data_dir(); }
  fs::path config() const { return home_.config_home() / "com.kestrova.zandell"; }
  fs::path keys() const { return home_.root() / "keys"; }
  void cleanup() { remove_crash_leftovers(data(), config()); }

  // The user's own files beside the recovery file: older copies and look-alikes of temporaries.
  std::vector<fs::path> users_files() const {
    return {keys() / "recovery.key",        keys() / "recovery.key.backup",
            keys() / "recovery.key.2025v1", keys() / "recovery.key.a1b2c3",
            keys() / "recovery.key.txt",    keys() / "recovery.key.0123456789abcdef"};
  }
  void plant_users_files() {
    for (const fs::path& path : users_files()) test::write_file(path, kMine);
  }
  void expect_users_files_intact() {
    for (const fs::path& path : users_files()) EXPECT_EQ(test::read_file(path), kMine) << path;
  }

  test::TempHome home_;
};

TEST_F(StartCleanup, RemovesWhatCrashedWritesNotedAndNothingThatLooksLikeIt) {
  plant_users_files();
  // Names of the forms earlier versions removed by pattern, all the user's own.
  const fs::path look_alikes[] = {
      data() / ".vault.key.Ab12Cd",   data() / "vault.key.Ab12Cd",
      data() / ".vault.key.toolong7", data() / "zandell.db.import-0123456789abcdef0123456789abcdef",
      config() / ".user.key.xY9z0Q",  config() / "user.key.bak",
  };
  for (const fs::path& path : look_alikes) test::write_file(path, kMine);

  // A key-file write killed half-way (the file size limit ends it with SIGXFSZ), as a crash.
  const int status = run_and_crash([&] {
    const struct rlimit limit { 1024, 1024 };
    const struct rlimit no_core { 0, 0 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(SIGXFSZ, SIG_DFL);
    const std::string key(65536, 'k');
    (void)platform::write_file_atomically(data() / "vault.key", as_bytes(key), 0600);
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  // The other writers' temporaries as a crash leaves them: noted, created, partly written.
  fs::path recovery_temp;
  const std::tuple<fs::path, fs::path, const char*> writers[] = {{config(), config(), ".user.key."},
                                                                 {data(), keys(), "recovery.key."}};
  for (const auto& [notes, folder, prefix] : writers) {
    const fs::path marker = home_.root() / "created";
    run_and_crash([&] {
      auto noted = platform::create_noted_file(notes, folder, prefix, LeftoverKind::kSecret);
      if (!noted) return;
      ::write(noted->fd, "secret", 6);
      test::write_file(marker, noted->path.string());
      ::_exit(0);
    });
    ASSERT_TRUE(fs::exists(marker)) << prefix;
    recovery_temp = test::read_file(marker);
    fs::remove(marker);
  }
  const std::string copy = "zandell.db.import-fedcba9876543210fedcba9876543210";
  run_and_crash([&] {
    auto note = platform::LeftoverNote::record(data(), copy, LeftoverKind::kDatabase);
    if (!note) return;
    test::write_file(data() / copy, "encrypted pages");
    test::write_file(data() / (copy + "-journal"), "journal");
    ::_exit(0);
  });
  ASSERT_TRUE(fs::exists(data() / (copy + "-journal")));
  ASSERT_EQ(test::read_file(recovery_temp), "secret");
  const int watch = ::open(recovery_temp.c_str(), O_RDONLY);
  ASSERT_GE(watch, 0);

  cleanup();

  std::set<std::string> expected_data;
  for (const fs::path& path : look_alikes) {
    EXPECT_EQ(test::read_file(path), kMine) << path;
    if (path.parent_path() == data()) expected_data.insert(path.filename());
  }
  expect_users_files_intact();
  // The temporaries and their notes are gone; nothing else is.
  EXPECT_EQ(names_in(data()), expected_data);
  EXPECT_EQ(names_in(config()), (std::set<std::string>{".user.key.xY9z0Q", "user.key.bak"}));
  EXPECT_FALSE(fs::exists(recovery_temp));
  // The recovery key it held was overwritten before the name went.
  char bytes[6] = {};
  EXPECT_EQ(::pread(watch, bytes, sizeof bytes, 0), 6);
  EXPECT_EQ(std::string(bytes, sizeof bytes), std::string(6, '\0'));
  ::close(watch);
}

// The notes of writes that finished, or failed, go with them.
TEST_F(StartCleanup, WritesThatEndLeaveNoNotes) {
  const std::string key = "{}";
  ASSERT_TRUE(platform::write_new_file_exclusively(data() / "vault.key", as_bytes(key), 0600));
  EXPECT_EQ(platform::write_new_file_exclusively(data() / "vault.key", as_bytes(key), 0600), false);
  ASSERT_TRUE(platform::write_file_atomically(data() / "vault.key", as_bytes(key), 0600));
  // Refused at the rename: a folder stands in the target's place.
  fs::create_directories(data() / "taken");
  EXPECT_FALSE(platform::write_file_atomically(data() / "taken", as_bytes(key), 0600));
  fs::remove_all(config());
  ASSERT_TRUE(platform::file_user_key(/*create=*/true));

  EXPECT_EQ(names_in(data()), (std::set<std::string>{"vault.key", "taken"}));
  EXPECT_EQ(names_in(config()), (std::set<std::string>{"user.key"}));
}

// A well-formed note that names `file`, as the program writes one.
std::string note_naming(const fs::path& file) {
  return "zandell-leftover 1\nsecret\n" + file.string() + "\n";
}

TEST_F(StartCleanup, NotesThatAreNotTheProgramsOwnRemoveNothing) {
  const fs::path random_looking = keys() / "recovery.key.0123456789abcdef";
  const fs::path elsewhere = home_.root() / "elsewhere";
  const std::string older_note = ".recovery-save.pending";
  struct Case {
    const char* what;
    std::string note_name;
    std::function<void(const fs::path& note)> plant;
    bool note_goes;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"a note of the older form, holding the target only", older_note,
       [&](const fs::path& note) { test::write_file(note, (keys() / "recovery.key").string()); },
       true},
      {"another user's note", kPlantedNote,
       [&](const fs::path& note) {
         test::write_file(note, note_naming(random_looking));
         ASSERT_EQ(::chown(note.c_str(), 65534, 65534), 0);
       },
       false, true},
      {"a link to a note elsewhere", kPlantedNote,
       [&](const fs::path& note) {
         test::write_file(elsewhere, note_naming(random_looking));
         fs::create_symlink(elsewhere, note);
       },
       false},
      {"a note with a second name", kPlantedNote,
       [&](const fs::path& note) {
         test::write_file(elsewhere, note_naming(random_looking));
         fs::create_hard_link(elsewhere, note);
       },
       false},
      {"a note cut short", kPlantedNote,
       [&](const fs::path& note) {
         std::string text = note_naming(random_looking);
         text.pop_back();
         test::write_file(note, text);
       },
       false},
      {"a FIFO", kPlantedNote,
       [&](const fs::path& note) { ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0); }, false},
      {"a note naming a file whose name is not one the program gives", kPlantedNote,
       [&](const fs::path& note) {
         test::write_file(note, note_naming(keys() / "recovery.key.backup"));
       },
       true},
      {"a note naming a link to the user's file", kPlantedNote,
       [&](const fs::path& note) {
         fs::remove(random_looking);
         fs::create_symlink(keys() / "recovery.key", random_looking);
         test::write_file(note, note_naming(random_looking));
       },
       true},
      {"a note naming a file with a second name", kPlantedNote,
       [&](const fs::path& note) {
         fs::remove(random_looking);
         fs::create_hard_link(keys() / "recovery.key", random_looking);
         test::write_file(note, note_naming(random_looking));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Another user's file can only be made by root.
    if (c.needs_root && ::geteuid() != 0) continue;
    for (const fs::path& dir : {data(), keys()}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    fs::remove(elsewhere);
    plant_users_files();
    const fs::path note = data() / c.note_name;
    c.plant(note);

    cleanup();

    expect_users_files_intact();
    EXPECT_TRUE(fs::exists(fs::symlink_status(random_looking)));
    EXPECT_EQ(fs::exists(fs::symlink_status(note)), !c.note_goes);
  }
}

}  // namespace
}  // namespace zk
