/*
 * Tests opening the encrypted store. It covers key_to_hex formatting, the fixed schema script, and
 * open_encrypted_database on new, reopened, wrongly keyed, empty, missing, non-UTF-8 and
 * old-schema folders. DatabaseTest gives each test a temporary data folder and a fresh key.
 * Helpers open files plainly or with a key, run SQL and read raw bytes, so a test can check that a
 * file was left unchanged. ensure_column is checked for passing the library's error text through.
 */
#include "store/database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "store/store_test_files.h"
#include "support/temp_home.h"

namespace zk::test {
namespace {

// Each byte becomes two lower-case hex digits, so n bytes give 2n characters and an empty key
// gives an empty string. All 256 values check the range end to end.
TEST(KeyToHex, TwoLowerCaseDigitsPerByte) {
  const std::uint8_t three[] = {0x00, 0x0f, 0xa5};
  EXPECT_EQ(key_to_hex(three), "000fa5");
  EXPECT_EQ(key_to_hex({}), "");
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string hex = key_to_hex(all);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 6), "000102");
  EXPECT_EQ(hex.substr(506), "fdfeff");
}

// Pins the script's exact size and indentation, so any edit to the schema text, even to
// whitespace, fails here.
TEST(SchemaScript, HasTheFixedLayout) {
  const std::string_view script = database_schema_sql();
  EXPECT_EQ(script.size(), 1296u);
  EXPECT_TRUE(script.starts_with("CREATE TABLE IF NOT EXISTS items (\n            id INTEGER"));
  EXPECT_TRUE(script.ends_with("            created_at TEXT\n        );"));
  EXPECT_NE(
      script.find("\n        CREATE INDEX IF NOT EXISTS idx_items_category ON items(category);"
                  "\n        CREATE TABLE IF NOT EXISTS custom_field_defs (\n"),
      std::string_view::npos);
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_); }
  std::filesystem::path db_path() const { return dir_ / "zandell.db"; }

  // Names of the schema objects, sorted, as "type:name".
  static std::vector<std::string> schema_objects(sqlite3* db) {
    // Objects named with the sqlite_ prefix are left out, so the list holds only what the schema
    // script creates.
    auto names = query_all(db,
                           "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE "
                           "'sqlite_%' ORDER BY 1",
                           {}, [](sqlite3_stmt* s) { return column_text(s, 0); });
    EXPECT_TRUE(names) << names.error();
    return names.value_or(std::vector<std::string>{});
  }

  TempHome home_;
  std::filesystem::path dir_ = home_.app_data_dir();
  SecretBytes key_ = fresh_key();
};

const std::vector<std::string> kSchemaObjects = {
    "index:idx_items_category", "table:custom_field_defs", "table:item_files", "table:items"};

TEST_F(DatabaseTest, NewFileBecomesAnEmptyEncryptedDatabase) {
  // A missing file is created with the schema and empty tables. Replacing the connection with an
  // empty Connection closes it before the file's first bytes are read, and those bytes must not be
  // the plain SQLite header.
  auto db = open_encrypted_database(dir_, key_);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(schema_objects(db->get()), kSchemaObjects);
  for (const char* table : {"items", "custom_field_defs", "item_files"}) {
    EXPECT_EQ(count_of(db->get(), std::string("SELECT count(*) FROM ") + table).value_or(-1), 0);
  }
  auto timeout = count_of(db->get(), "PRAGMA busy_timeout");
  EXPECT_EQ(timeout.value_or(-1), 5000);
  // A page cache that holds a long item list, so listing it again decrypts nothing.
  EXPECT_EQ(count_of(db->get(), "PRAGMA cache_size").value_or(0), -65536);
  *db = Connection();
  EXPECT_NE(file_bytes(db_path()).substr(0, 15), "SQLite format 3");
  // Private to the user whatever the umask, like every other file of the data folder.
  EXPECT_EQ(std::filesystem::status(db_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Opening an existing database again writes nothing: the file bytes after a second open and close
// match those taken before it.
TEST_F(DatabaseTest, ReopeningChangesNothing) {
  {
    auto db = open_encrypted_database(dir_, key_);
    ASSERT_TRUE(db) << db.error();
    run_sql(db->get(),
            "INSERT INTO items (category, title, custom_data) VALUES ('photo', 'a', '{\"k\":1}')");
  }
  const std::string before = file_bytes(db_path());
  auto db = open_encrypted_database(dir_, key_);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(text_of(db->get(), "SELECT custom_data FROM items").value_or(""), "{\"k\":1}");
  *db = Connection();
  EXPECT_EQ(file_bytes(db_path()), before);
}

TEST_F(DatabaseTest, UnreadableFilesFailTheKeyCheckAndStayUnchanged) {
  {
    auto db = open_encrypted_database(dir_, key_);
    ASSERT_TRUE(db);
  }
  const std::filesystem::path plain_dir = dir_ / "plain";
  std::filesystem::create_directory(plain_dir);
  {
    Connection plain = open_plain(plain_dir / "zandell.db");
    run_sql(plain.get(), "CREATE TABLE notes (v TEXT); INSERT INTO notes VALUES ('x');");
  }
  const std::filesystem::path garbage_dir = dir_ / "garbage";
  std::filesystem::create_directory(garbage_dir);
  std::ofstream(garbage_dir / "zandell.db") << std::string(5000, 'g');

  SecretBytes other = key_;
  // Flipping one bit of the first byte gives a key one bit away from the right one.
  other[0] ^= 0x80;
  struct Case {
    const char* name;
    std::filesystem::path dir;
    const SecretBytes* key;
  };
  const Case cases[] = {{"another key", dir_, &other},
                        {"plaintext file", plain_dir, &key_},
                        {"not a database", garbage_dir, &key_}};
  // A different key, a plaintext database and a file of junk all give the same key error, and none
  // is modified or left with a journal file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = file_bytes(c.dir / "zandell.db");
    auto db = open_encrypted_database(c.dir, *c.key);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error(), "数据库密钥错误");
    EXPECT_EQ(file_bytes(c.dir / "zandell.db"), before);
    EXPECT_FALSE(std::filesystem::exists(c.dir / "zandell.db-journal"));
  }
}

// An empty file is treated like a missing one and gets the full schema.
TEST_F(DatabaseTest, ZeroByteFileOpensAsNewDatabase) {
  std::ofstream(db_path()).close();
  auto db = open_encrypted_database(dir_, key_);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(schema_objects(db->get()), kSchemaObjects);
}

TEST_F(DatabaseTest, MissingFolderFailsToOpen) {
  // The folder is not created, and the library's open error is reported after a fixed prefix.
  auto db = open_encrypted_database(dir_ / "absent", key_);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "打开数据库失败: unable to open database file");
}

// Attachments are stored under paths kept as UTF-8 text, which a folder named otherwise would
// make unreachable: such a folder fails at opening, before anything is created in it.
TEST_F(DatabaseTest, FolderNameThatIsNotUtf8FailsToOpen) {
  for (const char* name : {"caf\xe9", "\xff", "a\xe4\xb8"}) {
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    auto db = open_encrypted_database(folder, key_);
    ASSERT_FALSE(db) << name;
    EXPECT_EQ(db.error(), "打开数据库失败: path is not valid UTF-8");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
}

TEST_F(DatabaseTest, OldSchemaGainsTheMissingColumnsOnly) {
  struct Case {
    const char* name;
    bool has_is_encrypted;
    bool has_custom_data;
  };
  const Case cases[] = {{"neither", false, false},
                        {"only is_encrypted", true, false},
                        {"only custom_data", false, true}};
  // A missing custom_data column is added and the existing row gets '{}'; a missing is_encrypted
  // column is added and gets 0. A column that already exists keeps its old default and value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir = dir_ / c.name;
    std::filesystem::create_directory(dir);
    {
      // The old tables are created in a file keyed with the same key, so only the schema differs
      // from a current database.
      Connection old = open_keyed(dir / "zandell.db", key_);
      std::string sql =
          "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT "
          "NOT NULL, title TEXT NOT NULL";
      if (c.has_custom_data) sql += ", custom_data TEXT DEFAULT 'old'";
      sql +=
          "); CREATE TABLE item_files (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER "
          "NOT NULL, stored_path TEXT NOT NULL, file_name TEXT NOT NULL";
      if (c.has_is_encrypted) sql += ", is_encrypted INTEGER DEFAULT 7";
      sql +=
          "); INSERT INTO items (category, title) VALUES ('photo', 'old item');"
          "INSERT INTO item_files (item_id, stored_path, file_name) VALUES (1, '/p', 'f');";
      run_sql(old.get(), sql);
    }
    auto db = open_encrypted_database(dir, key_);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(text_of(db->get(), "SELECT custom_data FROM items").value_or("?"),
              c.has_custom_data ? "old" : "{}");
    EXPECT_EQ(count_of(db->get(), "SELECT is_encrypted FROM item_files").value_or(-1),
              c.has_is_encrypted ? 7 : 0);
    EXPECT_EQ(count_of(db->get(),
                       "SELECT count(*) FROM pragma_table_info('items') WHERE "
                       "name='custom_data'")
                  .value_or(-1),
              1);
    // The missing index and the custom_field_defs table are created as well.
    EXPECT_EQ(schema_objects(db->get()), kSchemaObjects);
  }
}

// An existing column counts as success and is left unchanged. For an unknown table the library's
// message is passed through without a prefix.
TEST_F(DatabaseTest, EnsureColumnReportsTheLibrarysText) {
  auto db = open_encrypted_database(dir_, key_);
  ASSERT_TRUE(db);
  EXPECT_TRUE(ensure_column(db->get(), "items", "title", "title TEXT"));
  auto bad = ensure_column(db->get(), "nowhere", "c", "c TEXT");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no such table: nowhere");
}

}  // namespace
}  // namespace zk::test
