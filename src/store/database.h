// Opening the encrypted database with the raw data key.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "store/connection.h"

namespace zk {

inline constexpr const char* kDatabaseFileName = "zandell.db";

// Opens or creates data_dir/zandell.db keyed with `dek`, checks the key, creates or upgrades
// the schema.
Result<Connection> open_encrypted_database(const std::filesystem::path& data_dir, ByteView dek);
// The same opening for a database file at any path (the legacy import builds its copy beside).
Result<Connection> open_encrypted_database_file(const std::filesystem::path& path, ByteView dek);

// The pieces of the opening, shared with the legacy import so that it probes a file exactly the
// way the opening reads it.
// Opens the file with the database's open flags and busy timeout; "打开数据库失败: " + cause.
Result<Connection> open_database_file(const std::filesystem::path& path);
// Executes `PRAGMA key = "x'<hex>'";` on `db`; the hex text is wiped afterwards. The error is
// SQLite's text alone.
Status apply_raw_key(sqlite3* db, ByteView dek);
// Whether "SELECT count(*) FROM sqlite_master" reads an integer, i.e. the key fits the file.
bool can_read_schema(sqlite3* db);
// The schema script run on every opening.
std::string_view database_schema_sql();

// Lower-case hex of the key. The result is key material: wipe it when done.
std::string key_to_hex(ByteView key);

// Adds `column` to `table` when the table lacks it; the error is SQLite's text.
Status ensure_column(sqlite3* db, std::string_view table, std::string_view column,
                     std::string_view definition);

}  // namespace zk
