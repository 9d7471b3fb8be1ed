// Unlock time in password mode on a database of 10,000 items, as verify_password spends it:
// the key derivation that unwraps the data key, then the legacy check and the opening of the
// encrypted database (key check, schema script, column upgrade). Medians of several runs.
// Also times the one-off conversion of a legacy plaintext database of the same size.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/median_time.h"
#include "platform/os_random.h"
#include "store/database.h"
#include "store/legacy_import.h"
#include "store/sql_statement.h"
#include "vault/password_key.h"
#include "vault/sealing.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kItems = 10000;
constexpr const char* kPassword = "correct horse battery staple";

// Setup failures print the error and exit with status 1, so a broken setup never prints a timing.
void must(const zk::Status& status) {
  if (!status) {
    std::fprintf(stderr, "bench setup failed: %s\n", status.error().c_str());
    std::exit(1);
  }
}

// Fills `db` with kItems items in one transaction (set-up only; the program never batches).
void fill_items(sqlite3* db, const char* table_columns) {
  // One transaction around all kItems inserts; each row's description is built in SQL from ?2, so
  // item 7 gets 'a description of some length for item 7', and both timestamps are equal.
  must(zk::execute_batch(db, "BEGIN"));
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    const std::string title = "证书 " + n;
    auto done = zk::execute(
        db,
        std::string("INSERT INTO items (") + table_columns +
            ") VALUES ('certificate', ?1, 'sub', 'issuer', 'level', 'holder', 'people', "
            "'2020-01', '2021-06', 'a description of some length for item ' || ?2, "
            "'2024-01-01 10:00:00', '2024-01-01 10:00:00')",
        {std::string_view(title), std::string_view(n)});
    // A failed insert is turned into a failing Status so must reports it and exits.
    if (!done) must(zk::fail(done.error()));
  }
  must(zk::execute_batch(db, "COMMIT"));
}

// Twelve columns, matching the twelve values in fill_items and the legacy table's columns apart
// from id.
constexpr const char* kColumns =
    "category, title, subtitle, issuer, level, holder, participants, period_start, period_end, "
    "description, created_at, updated_at";

}  // namespace

int main() {
  using namespace zk;
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the new directory's path.
  char pattern[] = "/tmp/zk-unlock-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path root = pattern;

  const SecretBytes dek(random_bytes(32));
  // A password-mode record: the data key is sealed under the key derived from the password and
  // this salt, so unwrapping it in the timed loop repeats the full derivation.
  VaultRecord record;
  record.has_password = true;
  record.salt = random_bytes(16);
  {
    auto kek = derive_key(kPassword, *record.salt);
    if (!kek) must(fail(kek.error()));
    auto wrapped = seal_bytes(*kek, dek);
    if (!wrapped) must(fail(wrapped.error()));
    record.wrapped_dek = std::move(*wrapped);
  }
  {
    // Creating and filling the encrypted database happens in its own scope, before any timing
    // starts.
    auto db = open_encrypted_database(root, dek);
    if (!db) must(fail(db.error()));
    fill_items(db->get(), kColumns);
  }

  double derive = zk::bench::median_seconds(11, [&] {
    if (!unwrap_dek_with_password(record, kPassword)) std::abort();
  });
  double open = zk::bench::median_seconds(21, [&] {
    // Each run times the legacy check on an already encrypted database together with the opening,
    // as an unlock does both.
    must(migrate_legacy_database(root, dek));
    if (!open_encrypted_database(root, dek)) std::abort();
  });
  std::printf(
      "unlock (verify_password, %d items): key derivation median %.1f ms, "
      "database opening median %.1f ms, total %.1f ms\n",
      kItems, derive * 1e3, open * 1e3, (derive + open) * 1e3);

  std::vector<double> conversions;
  for (int run = 0; run < 3; ++run) {
    // Each of the three runs rebuilds a fresh plaintext database in root/legacy, and only the
    // migrate call below is timed.
    const std::filesystem::path dir = root / "legacy";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
      sqlite3* raw = nullptr;
      sqlite3_open_v2((dir / kDatabaseFileName).c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      Connection plain(raw);
      must(execute_batch(raw,
                         "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT, "
                         "title TEXT, subtitle TEXT, issuer TEXT, level TEXT, holder TEXT, "
                         "participants TEXT, period_start TEXT, period_end TEXT, description "
                         "TEXT, created_at TEXT, updated_at TEXT);"
                         "CREATE TABLE item_files (id INTEGER PRIMARY KEY, item_id INTEGER, "
                         "stored_path TEXT, file_name TEXT, mime_type TEXT, file_size INTEGER, "
                         "created_at TEXT);"));
      fill_items(raw, kColumns);
    }
    auto start = Clock::now();
    must(migrate_legacy_database(dir, dek));
    conversions.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(conversions.begin(), conversions.end());
  // With three sorted runs, index 1 is the median.
  std::printf("legacy conversion of %d items: median %.0f ms\n", kItems, conversions[1] * 1e3);

  // Removes the whole temporary tree, including the legacy directory.
  std::filesystem::remove_all(root);
  return 0;
}
