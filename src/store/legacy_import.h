// Conversion of a database left unencrypted by an earlier version of the program at the database
// path into the encrypted database, the first time the data is unlocked.
//
// The encrypted copy is built and filled under a temporary name beside the legacy file and only
// replaces it (one rename) once it is complete. Until then the legacy file stays in place,
// untouched, so any failure loses nothing and the next unlock tries again; after success no
// plaintext file of the legacy database is left in the data folder. Runs on the caller's thread
// with private connections only; touches no AppState.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace zk {

// One legacy `items` row, in the order it is selected.
struct LegacyItem {
  std::int64_t id = 0;
  std::string category, title, subtitle, issuer, level, holder, participants, period_start,
      period_end, description, created_at, updated_at;
};

// One legacy `item_files` row; the legacy attachment id is not carried over.
struct LegacyFile {
  std::int64_t item_id = 0;
  std::string stored_path, file_name, mime_type;
  std::int64_t file_size = 0;
  std::string created_at;
};

// Every row, strictly read (no NULL, no other storage class, valid UTF-8), in SQLite's order.
Result<std::vector<LegacyItem>> collect_legacy_items(sqlite3* db);
Result<std::vector<LegacyFile>> collect_legacy_files(sqlite3* db);

// Success when there is nothing to convert (no file, already the encrypted database under
// `dek`, not a plaintext database with a table `items`) or the conversion is complete. The
// error is the library's or the system's text, or one of the database opening's texts.
Status migrate_legacy_database(const std::filesystem::path& data_dir, ByteView dek);

}  // namespace zk
