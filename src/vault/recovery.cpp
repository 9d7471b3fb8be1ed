/*
 * Creates and checks recovery material, and moves a record to user-key mode. Each function that
 * changes the record first builds an updated copy, saves the key file from that copy, and only
 * then moves the copy into the caller's record. A failed save therefore leaves the caller's record
 * as it was. Recovery compares the digest of the offered key with the stored digest before it
 * opens anything.
 */
#include "vault/recovery.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "common/base64.h"
#include "platform/os_random.h"
#include "vault/dpapi.h"
#include "vault/key_file.h"
#include "vault/sealing.h"

namespace zk {
namespace {

constexpr std::size_t kRecoveryKeySize = 32;
constexpr const char* kNoPassword = "当前未设置密码，无需恢复";
constexpr const char* kVoided = "恢复文件无效或已作废";

}  // namespace

Bytes sha256(ByteView bytes) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

Result<RecoveryMaterial> create_recovery_material(VaultRecord& record, ByteView dek) {
  RecoveryMaterial material;
  // Only the digest of these 32 random bytes goes into the key file; the key itself exists only in
  // the returned material.
  material.recovery_key = SecretBytes(random_bytes(kRecoveryKeySize));
  Bytes digest = sha256(material.recovery_key);
  auto sealed = seal_bytes(material.recovery_key, dek);
  if (!sealed) return fail(sealed.error());
  material.sealed_dek = std::move(*sealed);

  // Memory follows the file: a failed write leaves both on the old recovery key.
  VaultRecord updated = record;
  updated.recovery_hash = std::move(digest);
  if (auto saved = save_vault_file(updated); !saved) return fail(saved.error());
  record = std::move(updated);
  return material;
}

Result<SecretBytes> recover_dek(const VaultRecord& record, const RecoveryMaterial& material) {
  if (!record.recovery_hash) return fail(kNoPassword);
  Bytes digest = sha256(material.recovery_key);
  // The sizes are compared first because CRYPTO_memcmp reads digest.size() bytes from both
  // buffers. Its constant-time comparison does not reveal how many leading bytes match.
  if (record.recovery_hash->size() != digest.size() ||
      CRYPTO_memcmp(record.recovery_hash->data(), digest.data(), digest.size()) != 0) {
    return fail(kVoided);
  }
  auto dek = open_sealed(material.recovery_key, material.sealed_dek);
  if (!dek) return fail(dek.error());
  return SecretBytes(std::move(*dek));
}

Status switch_to_dpapi(VaultRecord& record, ByteView dek) {
  auto wrapped = dpapi_protect(dek);
  // Any failure of the user-key wrap is reported with the same fixed text, and its cause is
  // dropped.
  if (!wrapped) return fail(kDpapiProtectFailedText);
  VaultRecord updated = record;
  updated.has_password = false;
  updated.wrapped_dek = std::move(*wrapped);
  // Clearing the salt and the recovery digest makes recover_dek refuse every older recovery file
  // with kNoPassword.
  updated.salt.reset();
  updated.recovery_hash.reset();
  if (auto saved = save_vault_file(updated); !saved) return fail(saved.error());
  record = std::move(updated);
  return {};
}

}  // namespace zk
