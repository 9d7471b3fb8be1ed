/*
 * Unlocks the vault in either mode and changes how the data key is wrapped. Both unlocks obtain
 * the data key under `vault`, open the database through open_unlocked_database and pass connection
 * and key to store_unlocked, all while `db` is held. The protection changes copy the key through
 * current_dek, then, under `vault`, check a password by unwrapping and comparing, or build new
 * wrapped keys and recovery material. They need an earlier unlock, since current_dek fails until
 * `dek` is set.
 */
#include "app/auth_commands.h"

#include <algorithm>

#include "platform/os_random.h"
#include "store/database.h"
#include "store/legacy_import.h"
#include "store/orphan_sweep.h"
#include "vault/dpapi.h"
#include "vault/key_file.h"
#include "vault/password_key.h"
#include "vault/recovery.h"
#include "vault/sealing.h"

namespace zk::app {
namespace {

// Byte lengths of the fresh salt drawn for every new password and of every new recovery key.
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kRecoveryKeySize = 32;

// Migration and opening, shared by both unlocks; runs while the caller holds `db`.
Result<Connection> open_unlocked_database(const AppState& state, ByteView dek) {
  // Migration runs first so the open below finds the current encrypted file; if it fails, nothing
  // is opened or stored.
  if (auto migrated = migrate_legacy_database(state.data_dir, dek); !migrated) {
    return fail(std::move(migrated.error()));
  }
  auto connection = open_encrypted_database(state.data_dir, dek);
  // Orphans are swept only after a successful open and only while this process holds the data
  // folder lock.
  if (connection && state.holds_data_folder_lock)
    sweep_orphaned_files(connection->get(), state.files_dir);
  return connection;
}

// Stores the connection in the held `db` and the data key in `dek`, then the mode flag.
Status store_unlocked(AppState& state, std::optional<Connection>& db, Connection connection,
                      SecretBytes dek, bool password_mode) {
  // `db` is the caller's held slot; `dek` is locked after it, keeping the db-then-dek order, and
  // the mode flag is stored last.
  db = std::move(connection);
  {
    auto held = map_lock_error(state.dek);
    if (!held) return fail(std::move(held.error()));
    **held = std::move(dek);
  }
  state.password_unlocked.store(password_mode);
  return {};
}

bool same_key(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Opens the wrapped key with `password` under the held `vault` and compares it with the data key
// this process unlocked.
Status check_password(const VaultRecord& record, const std::string& password, ByteView dek) {
  auto opened = unwrap_dek_with_password(record, password);
  if (!opened) return fail(std::move(opened.error()));
  if (!same_key(*opened, dek)) return fail(kWrongPasswordText);
  return {};
}

}  // namespace

Status open_vault(AppState& state) {
  auto db = map_lock_error(state.db);
  if (!db) return fail(std::move(db.error()));
  // Returning while `db` is held makes a repeat call a no-op in either mode.
  if (db.value()->has_value()) return {};

  SecretBytes dek;
  {
    auto vault = map_lock_error(state.vault);
    if (!vault) return fail(std::move(vault.error()));
    // A password-protected key cannot be opened with DPAPI; verify_password is the unlock for that
    // mode.
    if ((*vault)->has_password) return fail(kPasswordModeText);
    auto unwrapped = dpapi_unprotect((*vault)->wrapped_dek);
    if (!unwrapped) return fail(std::move(unwrapped.error()));
    dek = std::move(*unwrapped);
  }

  auto connection = open_unlocked_database(state, dek);
  if (!connection) return fail(std::move(connection.error()));
  return store_unlocked(state, **db, std::move(*connection), std::move(dek), false);
}

Status verify_password(AppState& state, const std::string& password) {
  auto db = map_lock_error(state.db);
  if (!db) return fail(std::move(db.error()));

  SecretBytes dek;
  {
    auto vault = map_lock_error(state.vault);
    if (!vault) return fail(std::move(vault.error()));
    // The password is tested by unwrapping before the already-unlocked check, so a wrong password
    // fails even after unlock.
    auto unwrapped = unwrap_dek_with_password(**vault, password);
    if (!unwrapped) return fail(std::move(unwrapped.error()));
    dek = std::move(*unwrapped);
  }
  // Already unlocked: the call was only a password check.
  if (db.value()->has_value()) return {};

  auto connection = open_unlocked_database(state, dek);
  if (!connection) return fail(std::move(connection.error()));
  return store_unlocked(state, **db, std::move(*connection), std::move(dek), true);
}

Result<std::string> set_password(AppState& state, const std::string& password) {
  // current_dek locks and releases `dek` on its own, so it runs before `vault` is taken and only
  // one lock is held here.
  auto dek = current_dek(state);
  if (!dek) return fail(std::move(dek.error()));

  auto vault = map_lock_error(state.vault);
  if (!vault) return fail(std::move(vault.error()));

  const Bytes salt = random_bytes(kSaltSize);
  auto password_key = derive_key(password, salt);
  if (!password_key) return fail(std::move(password_key.error()));
  auto wrapped = seal_bytes(*password_key, *dek);
  if (!wrapped) return fail(std::move(wrapped.error()));

  RecoveryMaterial material;
  // Every password change draws a new recovery key; its hash replaces the stored one and the data
  // key sealed under it goes into the material the returned text is built from.
  material.recovery_key = SecretBytes(random_bytes(kRecoveryKeySize));
  auto sealed = seal_bytes(material.recovery_key, *dek);
  if (!sealed) return fail(std::move(sealed.error()));
  material.sealed_dek = std::move(*sealed);

  // The record in memory changes only once the key file holds the new values, so a failed write
  // leaves the process and the disk agreeing on the old password.
  VaultRecord updated = **vault;
  updated.has_password = true;
  updated.wrapped_dek = std::move(*wrapped);
  updated.salt = salt;
  updated.recovery_hash = sha256(material.recovery_key);
  if (auto saved = save_vault_file(updated); !saved) return fail(std::move(saved.error()));
  **vault = std::move(updated);

  // The mode flag flips only after the key file and the in-memory record both hold the new
  // password.
  state.password_unlocked.store(true);
  return build_recovery_file(material);
}

Status remove_password(AppState& state, const std::string& password) {
  auto dek = current_dek(state);
  if (!dek) return fail(std::move(dek.error()));
  {
    auto vault = map_lock_error(state.vault);
    if (!vault) return fail(std::move(vault.error()));
    // The password must unwrap to exactly the held data key; a mismatch returns the wrong-password
    // text before anything changes.
    if (auto checked = check_password(**vault, password, *dek); !checked) return checked;
  }
  auto vault = map_lock_error(state.vault);
  if (!vault) return fail(std::move(vault.error()));
  if (auto switched = switch_to_dpapi(**vault, *dek); !switched) return switched;
  state.password_unlocked.store(false);
  return {};
}

Result<std::string> generate_recovery_file(AppState& state, const std::string& password) {
  auto dek = current_dek(state);
  if (!dek) return fail(std::move(dek.error()));
  {
    auto vault = map_lock_error(state.vault);
    if (!vault) return fail(std::move(vault.error()));
    if (auto checked = check_password(**vault, password, *dek); !checked) {
      return fail(std::move(checked.error()));
    }
  }
  auto vault = map_lock_error(state.vault);
  if (!vault) return fail(std::move(vault.error()));
  auto material = create_recovery_material(**vault, *dek);
  if (!material) return fail(std::move(material.error()));
  return build_recovery_file(*material);
}

}  // namespace zk::app
