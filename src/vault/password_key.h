// Password keys: Argon2id (version 0x13, 19456 KiB, 2 passes, 1 lane, 32 bytes) over the
// password's UTF-8 bytes as given and the stored salt, and the unwrapping of the data key with
// it. Costly by design (about 19 MiB and two passes per call); runs on the calling thread.
#pragma once

#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "format/vault_record.h"

namespace zk {

inline constexpr const char* kMissingSaltText = "缺少盐值";

// "密钥派生失败: {}" with the library's cause ("salt is too short", "password is too long",
// "salt is too long").
Result<SecretBytes> derive_key(std::string_view password, ByteView salt);

// The data key of a password-mode record: "缺少盐值" without a salt (checked before any
// derivation), else the texts of derive_key and open_sealed.
Result<SecretBytes> unwrap_dek_with_password(const VaultRecord& record, std::string_view password);

}  // namespace zk
