#include "app/setup.h"

#include <chrono>
#include <memory>

#include "app/app_state.h"
#include "common/os_error.h"
#include "platform/data_folder_lock.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/os_random.h"
#include "platform/private_folder.h"
#include "platform/temp_copies.h"
#include "vault/data_folder_checks.h"
#include "vault/dpapi.h"
#include "vault/key_file.h"
#include "vault/start_cleanup.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDataDirFailed = "获取数据目录失败: ";
constexpr const char* kFilesDirName = "files";
constexpr std::size_t kDataKeySize = 32;
constexpr std::chrono::seconds kTempCopyLifetime{60};

// A fresh data key, wrapped with the user key; the plain key is wiped on return: the first
// unlock unwraps it again.
Result<VaultRecord> new_vault_record(const fs::path& key_path) {
  SecretBytes dek(random_bytes(kDataKeySize));
  auto wrapped = dpapi_protect(dek);
  if (!wrapped) return fail(kDpapiProtectFailedText);
  VaultRecord record;
  record.key_path = key_path;
  record.wrapped_dek = std::move(*wrapped);
  return record;
}

Result<VaultRecord> load_or_create(const fs::path& key_path) {
  auto exists = platform::entry_exists(key_path);
  if (!exists || !*exists) {
    if (!exists) return fail(std::string("读取密钥文件失败: ") + os_error_text(exists.error()));
    auto record = new_vault_record(key_path);
    if (!record) return record;
    // Never replaces: if another start created the file meanwhile, that one is the vault.
    auto created = create_vault_file(*record);
    if (!created) return fail(created.error());
    if (*created) return record;
  }
  auto loaded = load_vault_file(key_path);
  if (!loaded) return loaded;
  loaded->key_path = key_path;
  return loaded;
}

// The data folder's lock, when it can be taken, goes to the shell's state registry, which keeps
// it until the process ends. Whether this process holds it is the answer.
Result<bool> hold_data_folder(calls::AppHandle& app, const fs::path& data_dir) {
  auto lock = platform::DataFolderLock::acquire(data_dir);
  if (!lock) return fail(lock.error());
  if (!*lock) return false;
  if (!app.states.manage(std::make_unique<platform::DataFolderLock>(std::move(**lock)))) {
    return fail("the data folder is already held");
  }
  return true;
}

}  // namespace

Status setup_app(calls::AppHandle& app) {
  auto data_dir = platform::app_data_dir();
  if (!data_dir) return fail(kDataDirFailed + data_dir.error());
  if (auto made = platform::create_private_folder(*data_dir, platform::Parents::kUsual); !made) {
    return made;
  }
  const fs::path files_dir = *data_dir / kFilesDirName;
  const fs::path config_dir = platform::user_config_dir();
  // Before anything inside is read or made: a data folder of another user is refused by name.
  if (auto mine = check_data_folder_is_own(*data_dir); !mine) return mine;
  // One running copy per data folder: a second one stops here, before it reads, sweeps or
  // creates anything the first may be writing. A folder that cannot be locked at all (read-only,
  // no locks, no room) still opens, but what another copy may be writing is not this one's to
  // remove or change.
  auto held = hold_data_folder(app, *data_dir);
  if (!held) return fail(held.error());
  // Once the folder is private no one else can put a name into it, so the names the program
  // uses are checked after that: each must be the user's own before anything goes through it.
  if (*held) make_data_folder_private(*data_dir);
  if (auto mine = check_entries_are_own(*data_dir, files_dir, config_dir); !mine) return mine;

  // Plaintext copies of sealed attachments left by an earlier run have long been read by their
  // application; they are secrets and go now (a copy younger than this may still be in use).
  platform::remove_stale_temp_copies(kTempCopyLifetime);
  if (*held) make_private_again(*data_dir, files_dir, config_dir);
  if (auto made = platform::create_private_folder(files_dir, platform::Parents::kUsual); !made) {
    return made;
  }
  // Before the key file is read: a temporary copy of it from an interrupted write may hold an
  // older protection (a DPAPI-mode key after a cut-off password removal).
  if (*held) remove_crash_leftovers(*data_dir, config_dir);

  auto record = load_or_create(*data_dir / kKeyFileName);
  if (!record) return fail(record.error());

  auto state = std::make_unique<AppState>(*data_dir, files_dir, std::move(*record));
  state->holds_data_folder_lock = *held;
  if (!app.states.manage(std::move(state))) return fail("application state already registered");
  return {};
}

}  // namespace zk
