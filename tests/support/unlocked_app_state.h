// An AppState as the unlocking commands leave it, for tests of the record commands: a fresh
// encrypted database in `data_dir`, a random data key in `dek`, and `files_dir` beside the
// database. Items can be inserted directly; `raw_db()` gives the connection for setting up or
// inspecting rows (take no lock_db while using it).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/app_state.h"
#include "common/bytes.h"

namespace zk::test {

class UnlockedAppState {
 public:
  explicit UnlockedAppState(const std::filesystem::path& data_dir);

  AppState& state() { return *state_; }
  sqlite3* raw_db();
  const SecretBytes& dek() const { return dek_; }

  // Inserts an item of `category` with title "t" and returns its id.
  std::int64_t insert_item(std::string_view category);

  // Hands the state over (to an AppHandle's registry, say); state() and raw_db() are then gone.
  std::unique_ptr<AppState> release() { return std::move(state_); }

 private:
  SecretBytes dek_;
  std::unique_ptr<AppState> state_;
};

}  // namespace zk::test
