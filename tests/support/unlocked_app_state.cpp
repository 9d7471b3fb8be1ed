/*
 * Builds an AppState over a newly created encrypted database with a fresh 32-byte data key, and
 * gives direct SQL access to that database for setting up rows.
 */
#include "support/unlocked_app_state.h"

#include <stdexcept>
#include <string>

#include "platform/os_random.h"
#include "store/database.h"
#include "store/sql_statement.h"

namespace zk::test {

UnlockedAppState::UnlockedAppState(const std::filesystem::path& data_dir) : dek_(random_bytes(32)) {
  std::filesystem::create_directories(data_dir / "files");
  // Starts from an empty VaultRecord; the connection and the key then go into the state's locked
  // slots.
  state_ = std::make_unique<AppState>(data_dir, data_dir / "files", VaultRecord{});
  auto connection = open_encrypted_database(data_dir, dek_);
  if (!connection) throw std::runtime_error("open_encrypted_database: " + connection.error());
  **state_->db.lock() = std::move(*connection);
  **state_->dek.lock() = dek_;
}

sqlite3* UnlockedAppState::raw_db() {
  auto guard = state_->db.lock();
  if (!guard || !**guard) throw std::runtime_error("database not open");
  // The lock is released on return, so callers use the pointer without holding it.
  return (**guard)->get();
}

std::int64_t UnlockedAppState::insert_item(std::string_view category) {
  auto inserted =
      execute(raw_db(), "INSERT INTO items (category, title) VALUES (?1, 't')", {category});
  if (!inserted) throw std::runtime_error("insert item: " + inserted.error());
  // The rowid is read from the same connection that ran the insert.
  return sqlite3_last_insert_rowid(raw_db());
}

}  // namespace zk::test
