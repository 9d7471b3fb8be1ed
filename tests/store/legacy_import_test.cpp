/*
 * Tests that migrate_legacy_database turns a plaintext SQLite database in the data folder into an
 * encrypted one, keeping item ids and attachment rows, and otherwise leaves the folder as it found
 * it. Each test builds a legacy file through a plain connection (make_legacy), runs the migration
 * with the fixture's key, and then checks three things: the raw bytes, the file names left in the
 * folder (files_in_data_dir), and rows read back through open_encrypted_database (rows). Failed
 * reads and failed writes must leave the legacy file byte for byte unchanged, so a later unlock
 * can retry. Leftovers of a cut-off import are cleared by remove_crash_leftovers before the
 * migration runs again.
 */
#include "store/legacy_import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/leftover_files.h"
#include "store/store_test_files.h"
#include "support/temp_home.h"
#include "vault/start_cleanup.h"

namespace zk::test {
namespace {

// The earlier version's tables: no custom_data, no is_encrypted, no custom-field definitions.
constexpr const char* kLegacySchema =
    "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, title TEXT "
    "NOT NULL, subtitle TEXT, issuer TEXT, level TEXT, holder TEXT, participants TEXT, "
    "period_start TEXT, period_end TEXT, description TEXT, created_at TEXT, updated_at TEXT);"
    "CREATE TABLE item_files (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
    "stored_path TEXT NOT NULL, file_name TEXT NOT NULL, mime_type TEXT, file_size INTEGER "
    "DEFAULT 0, created_at TEXT);";

// The title is pasted between single quotes without escaping, so any title passed here must hold
// no single quote; double quotes, as in one test title, pass through as they are.
std::string legacy_item(int id, std::string_view title) {
  return "INSERT INTO items VALUES (" + std::to_string(id) + ", 'credential', '" +
         std::string(title) +
         "', 'sub', 'iss', 'lvl', 'hold', 'part', '2020', '2021', 'desc', '2024-01-02 03:04:05', "
         "'2024-02-03 04:05:06');";
}

// Members initialise in declaration order: home_ first, then dir_ taken from home_'s app data
// folder, then a new key, so each test starts with an empty folder and its own key.
class LegacyImportTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_); }
  std::filesystem::path db_path() const { return dir_ / "zandell.db"; }

  // The plain connection closes at the end of this scope, so the legacy file is fully written
  // before any migration runs.
  void make_legacy(std::string_view sql) {
    Connection plain = open_plain(db_path());
    run_sql(plain.get(), sql);
  }

  // Every file left in the data folder, by name.
  std::vector<std::string> files_in_data_dir() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted so the comparisons against fixed name lists do not depend on directory iteration
    // order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Rows of the converted database as text, one per row.
  std::vector<std::string> rows(std::string_view sql) {
    // On a failed open the test failure is recorded and an empty list is returned, so the caller's
    // comparison fails too instead of touching a null connection.
    auto db = open_encrypted_database(dir_, key_);
    EXPECT_TRUE(db) << db.error();
    if (!db) return {};
    // Every query concatenates its columns with ||, and a NULL anywhere makes the whole value
    // NULL, which column_text refuses; so one NULL column fails the row instead of passing
    // silently.
    auto all = query_all(db->get(), sql, {}, [](sqlite3_stmt* s) { return column_text(s, 0); });
    EXPECT_TRUE(all) << all.error();
    return all.value_or(std::vector<std::string>{});
  }

  TempHome home_;
  std::filesystem::path dir_ = home_.app_data_dir();
  SecretBytes key_ = fresh_key();
};

// With no database file, the migration succeeds and creates nothing, not even an empty encrypted
// database.
TEST_F(LegacyImportTest, NoFileIsNothingToDo) {
  EXPECT_TRUE(migrate_legacy_database(dir_, key_));
  EXPECT_TRUE(files_in_data_dir().empty());
}

TEST_F(LegacyImportTest, EncryptedDatabasesAreLeftAlone) {
  {
    auto db = open_encrypted_database(dir_, key_);
    ASSERT_TRUE(db);
    run_sql(db->get(), "INSERT INTO items (category, title) VALUES ('photo', 'kept')");
  }
  // Comparing raw bytes shows that an already encrypted file is not rewritten at all.
  const std::string before = file_bytes(db_path());
  EXPECT_TRUE(migrate_legacy_database(dir_, key_));
  EXPECT_EQ(file_bytes(db_path()), before);

  // Under another key it is not ours to convert; the opening then names the fault.
  SecretBytes other = fresh_key();
  // Under a key that cannot open the file, the migration still reports success and leaves the file
  // alone; only the later open fails, with its key-error text.
  EXPECT_TRUE(migrate_legacy_database(dir_, other));
  EXPECT_EQ(file_bytes(db_path()), before);
  auto db = open_encrypted_database(dir_, other);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "数据库密钥错误");
}

TEST_F(LegacyImportTest, ConvertsItemsWithTheirIdsAndAttachmentRows) {
  const std::filesystem::path stored = dir_ / "files" / "7" / "abc_scan.pdf";
  std::filesystem::create_directories(stored.parent_path());
  std::ofstream(stored, std::ios::binary) << "%PDF plain attachment";
  // Item ids 3, 42 and 7 are inserted out of order and with gaps, to show the ids themselves are
  // kept.
  make_legacy(std::string(kLegacySchema) + legacy_item(3, "PLAINTEXT-MARKER one") +
              legacy_item(42, "证书 \"two\"") + legacy_item(7, "seven") +
              "INSERT INTO item_files VALUES (10, 7, '" + stored.string() +
              "', 'scan.pdf', 'application/pdf', 21, '2024-03-04 05:06:07');"
              "INSERT INTO item_files VALUES (11, 42, '/old/b.png', 'b.png', 'image/png', 5, "
              "'2024-03-05 00:00:00');");

  ASSERT_TRUE(migrate_legacy_database(dir_, key_));

  // Only the attachment folder and the database remain, so no import copy or journal is left
  // behind.
  EXPECT_EQ(files_in_data_dir(), (std::vector<std::string>{"files", "zandell.db"}));
  const std::string converted = file_bytes(db_path());
  // The first 15 bytes of a plain SQLite file are its format header; the converted file must not
  // start with them, and the plaintext marker title must not appear anywhere in its bytes.
  EXPECT_NE(converted.substr(0, 15), "SQLite format 3");
  EXPECT_EQ(converted.find("PLAINTEXT-MARKER"), std::string::npos);
  EXPECT_EQ(file_bytes(stored), "%PDF plain attachment");

  // Each converted item gets custom_data set to '{}', which the legacy schema did not have.
  EXPECT_EQ(rows("SELECT id || '|' || category || '|' || title || '|' || subtitle || '|' || "
                 "issuer || '|' || level || '|' || holder || '|' || participants || '|' || "
                 "period_start || '|' || period_end || '|' || description || '|' || custom_data "
                 "|| '|' || created_at || '|' || updated_at FROM items ORDER BY id"),
            (std::vector<std::string>{
                "3|credential|PLAINTEXT-MARKER one|sub|iss|lvl|hold|part|2020|2021|desc|{}|"
                "2024-01-02 03:04:05|2024-02-03 04:05:06",
                "7|credential|seven|sub|iss|lvl|hold|part|2020|2021|desc|{}|2024-01-02 "
                "03:04:05|2024-02-03 04:05:06",
                "42|credential|证书 \"two\"|sub|iss|lvl|hold|part|2020|2021|desc|{}|2024-01-02 "
                "03:04:05|2024-02-03 04:05:06"}));
  // Attachment rows are renumbered from 1 in the order of their old ids (10 becomes 1, 11 becomes
  // 2), while item_id keeps pointing at the original items and is_encrypted is 0.
  EXPECT_EQ(rows("SELECT id || '|' || item_id || '|' || stored_path || '|' || file_name || '|' || "
                 "mime_type || '|' || file_size || '|' || is_encrypted || '|' || created_at FROM "
                 "item_files ORDER BY id"),
            (std::vector<std::string>{
                "1|7|" + stored.string() + "|scan.pdf|application/pdf|21|0|2024-03-04 05:06:07",
                "2|42|/old/b.png|b.png|image/png|5|0|2024-03-05 00:00:00"}));

  // Ids handed out later stay above the largest imported one.
  auto db = open_encrypted_database(dir_, key_);
  ASSERT_TRUE(db);
  run_sql(db->get(), "INSERT INTO items (category, title) VALUES ('photo', 'new')");
  // The largest imported id is 42, so a new row must get 43; this shows the id counter was moved
  // past the imported rows.
  EXPECT_EQ(count_of(db->get(), "SELECT max(id) FROM items").value_or(0), 43);
  EXPECT_EQ(text_of(db->get(), "PRAGMA journal_mode").value_or(""), "delete");
  *db = Connection();

  // The next unlock finds the encrypted database and does nothing.
  const std::string after = file_bytes(db_path());
  // A second run finds the encrypted file and changes none of its bytes.
  EXPECT_TRUE(migrate_legacy_database(dir_, key_));
  EXPECT_EQ(file_bytes(db_path()), after);
}

// An empty items table still converts, and the attachment row whose item_id 9 names no item is
// copied anyway, renumbered from 5 to 1.
TEST_F(LegacyImportTest, EmptyItemsTableStillConverts) {
  make_legacy(std::string(kLegacySchema) +
              "INSERT INTO item_files VALUES (5, 9, '/x', 'x.txt', 'text/plain', 1, 't');");
  ASSERT_TRUE(migrate_legacy_database(dir_, key_));
  EXPECT_TRUE(rows("SELECT title FROM items").empty());
  EXPECT_EQ(rows("SELECT id || ':' || item_id FROM item_files"), (std::vector<std::string>{"1:9"}));
}

// A plain database without an items table is not converted; it stays as it was, and opening it
// with the key then fails.
TEST_F(LegacyImportTest, PlainDatabaseWithoutItemsIsLeftForTheOpeningToRefuse) {
  make_legacy("CREATE TABLE notes (v TEXT); INSERT INTO notes VALUES ('x');");
  const std::string before = file_bytes(db_path());
  EXPECT_TRUE(migrate_legacy_database(dir_, key_));
  EXPECT_EQ(file_bytes(db_path()), before);
  auto db = open_encrypted_database(dir_, key_);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "数据库密钥错误");
}

TEST_F(LegacyImportTest, UnreadableRowsFailAndLeaveTheLegacyFileAsItWas) {
  struct Case {
    const char* name;
    std::string sql;
    const char* error;
  };
  // Here only items exists, so reading item_files fails.
  const std::string items_only =
      "CREATE TABLE items (id INTEGER PRIMARY KEY, category TEXT, title TEXT, subtitle TEXT, "
      "issuer TEXT, level TEXT, holder TEXT, participants TEXT, period_start TEXT, period_end "
      "TEXT, description TEXT, created_at TEXT, updated_at TEXT);";
  const std::string with_item = std::string(kLegacySchema) + legacy_item(1, "t");
  // Indexes count positions in the migration's own select lists: for items, subtitle is 3 and
  // updated_at is 12; for item_files the id is not read, so item_id is 0, mime_type 3 and
  // file_size 4.
  const Case cases[] = {
      {"no item_files", items_only + legacy_item(1, "t"), "no such table: item_files"},
      {"NULL subtitle", with_item + "UPDATE items SET subtitle = NULL;",
       "Invalid column type Null at index: 3, name: subtitle"},
      {"NULL updated_at", with_item + "UPDATE items SET updated_at = NULL;",
       "Invalid column type Null at index: 12, name: updated_at"},
      {"blob title", with_item + "UPDATE items SET title = x'41';",
       "Invalid column type Blob at index: 2, name: title"},
      {"text item_id",
       with_item + "INSERT INTO item_files VALUES (1, 'one', '/p', 'f', 'text/plain', 3, 't');",
       "Invalid column type Text at index: 0, name: item_id"},
      {"invalid UTF-8", with_item + "UPDATE items SET holder = CAST(x'41ff' AS TEXT);",
       "Conversion error from type Text at index: 6, invalid utf-8 sequence of 1 bytes from "
       "index 1"},
      {"NULL mime_type",
       with_item + "INSERT INTO item_files VALUES (1, 1, '/p', 'f', NULL, 3, 't');",
       "Invalid column type Null at index: 3, name: mime_type"},
      {"NULL file_size",
       with_item + "INSERT INTO item_files VALUES (1, 1, '/p', 'f', 'text/plain', NULL, 't');",
       "Invalid column type Null at index: 4, name: file_size"},
      {"real file_size",
       with_item + "INSERT INTO item_files VALUES (1, 1, '/p', 'f', 'text/plain', 2.5, 't');",
       "Invalid column type Real at index: 4, name: file_size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(db_path());
    make_legacy(c.sql);
    const std::string before = file_bytes(db_path());
    // Each case runs twice to show a failed attempt leaves nothing behind that would change the
    // next one's outcome.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto done = migrate_legacy_database(dir_, key_);
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), c.error);
    }
    EXPECT_EQ(file_bytes(db_path()), before);
    // No import copy or journal is left beside the untouched legacy file.
    EXPECT_EQ(files_in_data_dir(), (std::vector<std::string>{"zandell.db"}));
  }
}

TEST_F(LegacyImportTest, FailedWriteKeepsTheLegacyFileAndALaterUnlockCompletes) {
  // A legacy table without a primary key can hold two rows with one id; the second INSERT into
  // the encrypted copy then fails after the first one was written.
  make_legacy(
      "CREATE TABLE items (id INTEGER, category TEXT, title TEXT, subtitle TEXT, issuer TEXT, "
      "level TEXT, holder TEXT, participants TEXT, period_start TEXT, period_end TEXT, "
      "description TEXT, created_at TEXT, updated_at TEXT);"
      "CREATE TABLE item_files (item_id INTEGER, stored_path TEXT, file_name TEXT, mime_type "
      "TEXT, file_size INTEGER, created_at TEXT);" +
      legacy_item(1, "first") + legacy_item(2, "second") + legacy_item(2, "duplicate") +
      "INSERT INTO item_files VALUES (2, '/f', 'f', 'text/plain', 1, 't');");
  const std::string before = file_bytes(db_path());

  auto done = migrate_legacy_database(dir_, key_);
  ASSERT_FALSE(done);
  // The read succeeds and the write into the encrypted copy fails on its unique id, after the
  // first row was already written there.
  EXPECT_EQ(done.error(), "UNIQUE constraint failed: items.id");
  EXPECT_EQ(file_bytes(db_path()), before);
  EXPECT_EQ(files_in_data_dir(), (std::vector<std::string>{"zandell.db"}));

  {
    // Removing the duplicate through a plain connection lets the next unlock complete the import.
    Connection plain = open_plain(db_path());
    run_sql(plain.get(), "DELETE FROM items WHERE title = 'duplicate';");
  }
  ASSERT_TRUE(migrate_legacy_database(dir_, key_));
  EXPECT_EQ(rows("SELECT title FROM items ORDER BY id"),
            (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(rows("SELECT stored_path FROM item_files"), (std::vector<std::string>{"/f"}));
}

// The copy of an import that a crash cut off is noted before it is made: the next start removes
// it with its journal, and the import is done again.
TEST_F(LegacyImportTest, CopyLeftByACutOffImportIsClearedAndTheImportRedone) {
  // The child process notes an import copy, creates it encrypted, and writes a journal beside it,
  // then ends as a crash would, with the copy unfinished.
  make_legacy(std::string(kLegacySchema) + legacy_item(1, "t"));
  const std::string copy = "zandell.db.import-0123456789abcdef0123456789abcdef";
  // fork and _exit end the child at once without returning into the test framework, so the only
  // trace of the child is the files it wrote.
  const pid_t child = ::fork();
  if (child == 0) {
    auto note = platform::LeftoverNote::record(dir_, copy, platform::LeftoverKind::kDatabase);
    if (note && open_encrypted_database_file(dir_ / copy, key_)) {
      std::ofstream(dir_ / (copy + "-journal")) << "partial journal";
    }
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // The journal only exists if the note and the copy were both made, so its presence proves the
  // child got that far.
  ASSERT_TRUE(std::filesystem::exists(dir_ / (copy + "-journal")));
  // Clearing crash leftovers must remove the noted copy and its journal; after that the migration
  // imports again from the intact legacy file.
  remove_crash_leftovers(dir_, {});
  ASSERT_TRUE(migrate_legacy_database(dir_, key_));
  EXPECT_EQ(files_in_data_dir(), (std::vector<std::string>{"zandell.db"}));
  EXPECT_EQ(rows("SELECT title FROM items"), (std::vector<std::string>{"t"}));
}

TEST_F(LegacyImportTest, LegacyCompanionFilesDoNotOutliveTheImport) {
  struct Case {
    const char* name;
    const char* setup;
  };
  // A persistent journal and a persistent write-ahead log both stay beside the legacy file after
  // its last connection closes.
  const Case cases[] = {{"persistent journal", "PRAGMA journal_mode=PERSIST;"},
                        {"write-ahead log", "PRAGMA journal_mode=WAL;"}};
  // The PERSIST journal mode keeps a -journal file after the connection closes, and
  // SQLITE_FCNTL_PERSIST_WAL set to 1 keeps the WAL file too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove(entry.path());
    }
    {
      Connection plain = open_plain(db_path());
      run_sql(plain.get(), c.setup);
      int persist = 1;
      sqlite3_file_control(plain.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
      run_sql(plain.get(), std::string(kLegacySchema) + legacy_item(1, "PLAINTEXT-MARKER"));
    }
    // More than one file proves the companion file really exists before the import.
    ASSERT_GT(files_in_data_dir().size(), 1u);
    ASSERT_TRUE(migrate_legacy_database(dir_, key_));
    // After the import the companion files are gone, leaving only the encrypted database.
    EXPECT_EQ(files_in_data_dir(), (std::vector<std::string>{"zandell.db"}));
    EXPECT_EQ(rows("SELECT title FROM items"), (std::vector<std::string>{"PLAINTEXT-MARKER"}));
  }
}

TEST_F(LegacyImportTest, ReplacedLegacyBytesAreClearedButOtherLinksKept) {
  make_legacy(std::string(kLegacySchema) + legacy_item(1, "PLAINTEXT-MARKER"));
  const std::string before = file_bytes(db_path());
  // The descriptor opened before the migration still reaches the legacy file's old contents after
  // the file is replaced.
  const int held = ::open(db_path().c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(migrate_legacy_database(dir_, key_));
  // The buffer is prefilled with 'x' so that zeros can only come from the file, which the
  // migration overwrote in place before replacing it.
  std::string seen(before.size(), 'x');
  ASSERT_EQ(::pread(held, seen.data(), seen.size(), 0), static_cast<ssize_t>(seen.size()));
  ::close(held);
  EXPECT_EQ(seen, std::string(before.size(), '\0'));

  // A second name for the legacy file (a user's own backup) is not ours to clear.
  std::filesystem::remove(db_path());
  make_legacy(std::string(kLegacySchema) + legacy_item(1, "PLAINTEXT-MARKER"));
  const std::string linked = file_bytes(db_path());
  const std::filesystem::path backup = home_.root() / "backup.db";
  // With a second hard link in place, the old contents are not overwritten, so the backup still
  // reads the same plaintext bytes.
  std::filesystem::create_hard_link(db_path(), backup);
  ASSERT_TRUE(migrate_legacy_database(dir_, key_));
  EXPECT_EQ(file_bytes(backup), linked);
}

}  // namespace
}  // namespace zk::test
