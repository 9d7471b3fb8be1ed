// Small helpers shared by the database and legacy-import tests: raw connections opened with or
// without a key, whole-file snapshots, and a random data key.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/bytes.h"
#include "platform/os_random.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/sql_statement.h"

namespace zk::test {

inline SecretBytes fresh_key() { return SecretBytes(random_bytes(32)); }

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A connection with no key: SQLCipher then reads and writes plain SQLite files.
inline Connection open_plain(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
      SQLITE_OK);
  return Connection(raw);
}

// A connection keyed with `key` as a raw key, as the program keys its database.
inline Connection open_keyed(const std::filesystem::path& path, ByteView key) {
  Connection db = open_plain(path);
  std::string pragma = "PRAGMA key = \"x'" + key_to_hex(key) + "'\";";
  EXPECT_TRUE(execute_batch(db.get(), pragma));
  return db;
}

inline void run_sql(sqlite3* db, std::string_view sql) {
  auto done = execute_batch(db, sql);
  ASSERT_TRUE(done) << done.error() << "\n" << sql;
}

inline Result<std::int64_t> count_of(sqlite3* db, std::string_view sql) {
  return query_row(db, sql, {}, [](sqlite3_stmt* s) { return column_int64(s, 0); });
}

inline Result<std::string> text_of(sqlite3* db, std::string_view sql) {
  return query_row(db, sql, {}, [](sqlite3_stmt* s) { return column_text(s, 0); });
}

}  // namespace zk::test
