// The database library must be SQLCipher 4 with its defaults, really encrypting: a plain SQLite
// build would accept every PRAGMA key silently and write readable files.
#include <gtest/gtest.h>

#include "store/store_test_files.h"
#include "support/temp_home.h"

namespace zk::test {
namespace {

// Each test gets a fresh temporary home, a database path inside it and its own random 32-byte key;
// path_ is built from home_, so home_ must stay declared before it.
class SqlCipherTest : public ::testing::Test {
 protected:
  TempHome home_;
  std::filesystem::path path_ = home_.root() / "keyed.db";
  SecretBytes key_ = fresh_key();
};

TEST_F(SqlCipherTest, RawKeyedDatabaseUsesVersionFourDefaults) {
  Connection db = open_keyed(path_, key_);
  // Writing a table and a row makes the connection actually open the file under the key before its
  // cipher settings are read back.
  run_sql(db.get(), "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('secret record');");
  const std::pair<const char*, const char*> pragmas[] = {
      {"PRAGMA cipher_version", "4.5.5 community"},
      {"PRAGMA cipher_page_size", "4096"},
      {"PRAGMA cipher_hmac_algorithm", "HMAC_SHA512"},
      {"PRAGMA cipher_kdf_algorithm", "PBKDF2_HMAC_SHA512"},
      {"PRAGMA cipher_default_page_size", "4096"},
      {"PRAGMA cipher_default_hmac_algorithm", "HMAC_SHA512"},
      {"PRAGMA cipher_default_kdf_algorithm", "PBKDF2_HMAC_SHA512"},
      {"PRAGMA cipher_default_kdf_iter", "256000"},
  };
  for (const auto& [pragma, expected] : pragmas) {
    auto value = text_of(db.get(), pragma);
    ASSERT_TRUE(value) << pragma << ": " << value.error();
    EXPECT_EQ(*value, expected) << pragma;
  }
}

TEST_F(SqlCipherTest, FileIsEncryptedAndOnlyItsKeyReadsIt) {
  {
    // The scope closes the connection, so everything is written to the file before its bytes are
    // taken.
    Connection db = open_keyed(path_, key_);
    run_sql(db.get(), "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('secret record');");
  }
  const std::string bytes = file_bytes(path_);
  // A keyed file holds at least one whole 4096-byte page, and neither the plain SQLite header, the
  // stored text nor the schema may show anywhere in it.
  ASSERT_GE(bytes.size(), 4096u);
  EXPECT_NE(bytes.substr(0, 15), "SQLite format 3");
  EXPECT_EQ(bytes.find("secret record"), std::string::npos);
  EXPECT_EQ(bytes.find("CREATE TABLE"), std::string::npos);

  {
    Connection same = open_keyed(path_, key_);
    auto value = text_of(same.get(), "SELECT v FROM t");
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, "secret record");
  }
  // This key differs only in the lowest bit of its last byte, yet it must be refused just as a
  // connection with no key is.
  SecretBytes other = key_;
  other[31] ^= 0x01;
  Connection refused[] = {open_keyed(path_, other), open_plain(path_)};
  for (Connection& db : refused) {
    auto count = count_of(db.get(), "SELECT count(*) FROM sqlite_master");
    ASSERT_FALSE(count);
    // Both refusals surface on the first read, as the message and the extended code SQLITE_NOTADB.
    EXPECT_EQ(count.error(), "file is not a database");
    EXPECT_EQ(sqlite3_extended_errcode(db.get()), SQLITE_NOTADB);
  }
  // Neither refused open may have changed a single byte of the file.
  EXPECT_EQ(file_bytes(path_), bytes);
}

}  // namespace
}  // namespace zk::test
