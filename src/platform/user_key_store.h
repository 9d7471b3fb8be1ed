// Stores of the per-user 32-byte key that protects the data key while no password is set. The
// Secret Service keeps it in the desktop keyring; the file store keeps it in
// $XDG_CONFIG_HOME/com.kestrova.zandell/user.key (folder 0700, file 0600, created exclusively so
// racing first starts agree on one key). Neither ever prints the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/result.h"

namespace zk::platform {

enum class UserKeyStore : std::uint8_t { kSecretService = 1, kFile = 2 };

// The key from the file store, created when missing and `create` is set. Errors are descriptive;
// callers map them to their own text.
Result<SecretBytes> file_user_key(bool create);

// Whether a Secret Service answers on the session bus within a short time.
bool secret_service_available();

// The key from the Secret Service, created when `create` and none is stored. nullopt means the
// service is not reachable, or holds no key and `create` is false; an error means it answered
// but failed (locked keyring, refused prompt). Never blocks for long.
Result<std::optional<SecretBytes>> secret_service_user_key(bool create);

}  // namespace zk::platform
