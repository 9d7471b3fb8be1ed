// Recovery material: a random recovery key and the data key sealed under it, handed to the user
// as the recovery file (its text is format/recovery_file_codec.h's); the key file keeps only the
// SHA-256 of the recovery key, so each new recovery file voids the older ones. Record updates
// are applied to the caller's VaultRecord only after the key file was written, so memory and
// disk always agree.
#pragma once

#include "common/bytes.h"
#include "common/result.h"
#include "format/recovery_file_codec.h"
#include "format/vault_record.h"

namespace zk {

// SHA-256 (FIPS 180-4) of the bytes, 32 bytes.
Bytes sha256(ByteView bytes);

// Draws a recovery key, seals `dek` under it, writes the new digest to the key file and then
// into `record`. On failure `record` is unchanged.
Result<RecoveryMaterial> create_recovery_material(VaultRecord& record, ByteView dek);

// "当前未设置密码，无需恢复", "恢复文件无效或已作废", then the texts of open_sealed.
Result<SecretBytes> recover_dek(const VaultRecord& record, const RecoveryMaterial& material);

// Wraps `dek` with the user key and writes the record in DPAPI mode, then updates `record`.
// On failure `record` is unchanged.
Status switch_to_dpapi(VaultRecord& record, ByteView dek);

}  // namespace zk
