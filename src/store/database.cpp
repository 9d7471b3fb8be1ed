#include "store/database.h"

#include <string>

#include "common/hex.h"
#include "common/utf8.h"
#include "platform/file_status.h"
#include "store/sql_statement.h"

namespace zk {
namespace {

constexpr const char* kOpenFailedPrefix = "打开数据库失败: ";
constexpr const char* kKeyFailedPrefix = "设置数据库密钥失败: ";
constexpr const char* kWrongKeyText = "数据库密钥错误";
constexpr const char* kNotUtf8PathText = "path is not valid UTF-8";

// Read-write, create, URI names, no per-connection mutex (AppState's `db` lock serialises use),
// extended result codes.
constexpr int kOpenFlags = 0x2008046;
// The same, read-only, for a database the user cannot change where it lies.
constexpr int kReadOnlyOpenFlags =
    (kOpenFlags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
constexpr int kBusyTimeoutMs = 5000;

constexpr std::string_view kKeyHead = "PRAGMA key = \"x'";
constexpr std::string_view kKeyTail = "'\";";

constexpr std::string_view kKeyCheckSql = "SELECT count(*) FROM sqlite_master";

// Decrypted pages kept per connection, in KiB (a negative cache_size counts KiB). The default
// 2 MiB does not hold a list of ten thousand items, so every listing decrypted every page
// again; 64 MiB holds several times that. Pages take memory only once they are read.
constexpr std::string_view kCacheSizeSql = "PRAGMA cache_size = -65536";

// Run as one batch on every opening; every statement is idempotent, so a later opening finishes
// what an interrupted one left undone. The text is fixed byte for byte (1296 bytes).
constexpr std::string_view kSchemaSql =
    "CREATE TABLE IF NOT EXISTS items (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            category TEXT NOT NULL,\n"
    "            title TEXT NOT NULL,\n"
    "            subtitle TEXT,\n"
    "            issuer TEXT,\n"
    "            level TEXT,\n"
    "            holder TEXT,\n"
    "            participants TEXT,\n"
    "            period_start TEXT,\n"
    "            period_end TEXT,\n"
    "            description TEXT,\n"
    "            custom_data TEXT DEFAULT '{}',\n"
    "            created_at TEXT,\n"
    "            updated_at TEXT\n"
    "        );\n"
    "        CREATE INDEX IF NOT EXISTS idx_items_category ON items(category);\n"
    "        CREATE TABLE IF NOT EXISTS custom_field_defs (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            category TEXT NOT NULL,\n"
    "            field_key TEXT NOT NULL,\n"
    "            label TEXT NOT NULL,\n"
    "            field_type TEXT DEFAULT 'text',\n"
    "            options TEXT,\n"
    "            position INTEGER DEFAULT 0,\n"
    "            UNIQUE(category, field_key)\n"
    "        );\n"
    "        CREATE TABLE IF NOT EXISTS item_files (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            item_id INTEGER NOT NULL,\n"
    "            stored_path TEXT NOT NULL,\n"
    "            file_name TEXT NOT NULL,\n"
    "            mime_type TEXT,\n"
    "            file_size INTEGER DEFAULT 0,\n"
    "            is_encrypted INTEGER DEFAULT 0,\n"
    "            created_at TEXT\n"
    "        );";

constexpr std::string_view kColumnCountSql =
    "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name=?2";

// A database on a read-only disc or in a folder the user may not write (where no journal can
// be made) is opened read-only: its records still read, and every change fails at once with
// SQLite's read-only error instead of after a journal it cannot create. A file that does not
// exist yet is left to the read-write opening, which makes it or says why it cannot.
int open_flags_for(const std::string& path) {
  if (!platform::path_exists(path)) return kOpenFlags;
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const bool writable = platform::may_write(path) && platform::may_write(folder);
  return writable ? kOpenFlags : kReadOnlyOpenFlags;
}

}  // namespace

std::string_view database_schema_sql() { return kSchemaSql; }

std::string key_to_hex(ByteView key) { return to_hex(key); }

Result<Connection> open_database_file(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (auto nul = name.find('\0'); nul != std::string::npos) {
    return fail(std::string(kOpenFailedPrefix) +
                "nul byte found in provided data at position: " + std::to_string(nul));
  }
  // Stored attachment paths are kept as UTF-8 text; under a folder whose name is not UTF-8 they
  // could never be found again, so such a data folder is refused before anything is stored.
  if (!is_valid_utf8(name)) return fail(std::string(kOpenFailedPrefix) + kNotUtf8PathText);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, open_flags_for(name), nullptr);
  if (rc != SQLITE_OK) {
    std::string text = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return fail(std::string(kOpenFailedPrefix) + text);
  }
  Connection db(raw);
  rc = sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  if (rc != SQLITE_OK) return fail(std::string(kOpenFailedPrefix) + sqlite3_errmsg(raw));
  return db;
}

Status apply_raw_key(sqlite3* db, ByteView dek) {
  std::string statement;
  statement.reserve(kKeyHead.size() + dek.size() * 2 + kKeyTail.size());
  statement += kKeyHead;
  std::string hex = key_to_hex(dek);
  statement += hex;
  secure_wipe(hex.data(), hex.size());
  statement += kKeyTail;
  Status keyed = execute_batch(db, statement);
  secure_wipe(statement.data(), statement.size());
  return keyed;
}

bool can_read_schema(sqlite3* db) {
  auto count =
      query_row(db, kKeyCheckSql, {}, [](sqlite3_stmt* stmt) { return column_int64(stmt, 0); });
  return count.has_value();
}

Result<Connection> open_encrypted_database(const std::filesystem::path& data_dir, ByteView dek) {
  return open_encrypted_database_file(data_dir / kDatabaseFileName, dek);
}

Result<Connection> open_encrypted_database_file(const std::filesystem::path& path, ByteView dek) {
  auto db = open_database_file(path);
  if (!db) return fail(db.error());

  if (auto keyed = apply_raw_key(db->get(), dek); !keyed) {
    return fail(std::string(kKeyFailedPrefix) + keyed.error());
  }
  // SQLCipher reads the first page only now; a wrong key or a file that is not a database under
  // this key fails here, before anything is written.
  if (!can_read_schema(db->get())) return fail(kWrongKeyText);
  if (auto sized = execute_batch(db->get(), kCacheSizeSql); !sized) return fail(sized.error());

  if (auto schema = execute_batch(db->get(), kSchemaSql); !schema) return fail(schema.error());
  if (auto added =
          ensure_column(db->get(), "item_files", "is_encrypted", "is_encrypted INTEGER DEFAULT 0");
      !added) {
    return fail(added.error());
  }
  if (auto added =
          ensure_column(db->get(), "items", "custom_data", "custom_data TEXT DEFAULT '{}'");
      !added) {
    return fail(added.error());
  }
  return db;
}

Status ensure_column(sqlite3* db, std::string_view table, std::string_view column,
                     std::string_view definition) {
  auto count = query_row(db, kColumnCountSql, {table, column},
                         [](sqlite3_stmt* stmt) { return column_int64(stmt, 0); });
  if (!count) return fail(count.error());
  if (*count > 0) return {};
  std::string alter = "ALTER TABLE ";
  alter += table;
  alter += " ADD COLUMN ";
  alter += definition;
  alter += ";";
  return execute_batch(db, alter);
}

}  // namespace zk
