// AppState: the one object every command shares. Built by the setup hook on the main thread
// before the first command arrives, owned by the shell's state registry until the process ends,
// and then used by one command at a time on the shell's command worker thread. Its three parts
// each sit behind their own poisonable lock; a command that needs several takes them in the
// order db, vault, dek. `password_unlocked` is a lone atomic, never read under a lock.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

#include "app/poison_lock.h"
#include "common/bytes.h"
#include "common/result.h"
#include "format/vault_record.h"
#include "store/connection.h"

namespace zk {

inline constexpr const char* kNotUnlockedText = "应用未解锁";

struct AppState {
  AppState(std::filesystem::path data_dir, std::filesystem::path files_dir, VaultRecord record)
      : data_dir(std::move(data_dir)), files_dir(std::move(files_dir)), vault(std::move(record)) {}

  const std::filesystem::path data_dir;
  const std::filesystem::path files_dir;
  PoisonLock<std::optional<Connection>> db;
  PoisonLock<VaultRecord> vault;
  PoisonLock<std::optional<SecretBytes>> dek;
  std::atomic<bool> password_unlocked{false};
  // Whether this process holds the data folder's lock; without it (a folder that cannot be
  // locked) nothing an earlier or another copy left there is swept.
  bool holds_data_folder_lock = false;
};

// A copy of the unlocked data key; "应用未解锁" before the first unlock. Takes and releases
// `dek` itself, so it must not be called while the caller holds `dek`.
Result<SecretBytes> current_dek(AppState& state);

}  // namespace zk
