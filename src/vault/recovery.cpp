#include "vault/recovery.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "common/base64.h"
#include "platform/os_random.h"
#include "vault/dpapi.h"
#include "vault/json_reader.h"
#include "vault/key_file.h"
#include "vault/sealed_blob.h"

namespace zk {
namespace {

constexpr std::size_t kRecoveryKeySize = 32;
constexpr const char* kInvalidFormat = "恢复文件格式无效: ";
constexpr const char* kNotRecoveryFile = "不是有效的恢复文件";
constexpr const char* kMissingKey = "恢复文件缺少密钥";
constexpr const char* kMissingData = "恢复文件缺少数据";
constexpr const char* kBase64Failed = "Base64 解码失败: ";
constexpr const char* kNoPassword = "当前未设置密码，无需恢复";
constexpr const char* kVoided = "恢复文件无效或已作废";

// The member's text, or nullptr when it is missing or not a string (or `doc` not an object).
std::string* string_member(nlohmann::json& doc, const char* name) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return nullptr;
  return &it->get_ref<std::string&>();
}

}  // namespace

Bytes sha256(ByteView bytes) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

Result<RecoveryMaterial> create_recovery_material(VaultRecord& record, ByteView dek) {
  RecoveryMaterial material;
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

std::string build_recovery_file(const RecoveryMaterial& material) {
  // Room for all of it at once: a buffer outgrown after the recovery key is in would be freed
  // with the key still in it.
  constexpr std::size_t kFrame = 96;  // the names, quotes and version around the two values
  const auto base64_size = [](std::size_t n) { return (n + 2) / 3 * 4; };
  std::string out;
  out.reserve(kFrame + std::string_view(kRecoveryFileType).size() +
              base64_size(material.sealed_dek.size()) + base64_size(material.recovery_key.size()));
  out += "{\"encrypted_dek\":\"";
  base64_encode_append(material.sealed_dek, out);
  out += "\",\"recovery_key\":\"";
  base64_encode_append(material.recovery_key, out);
  out += "\",\"type\":\"";
  out += kRecoveryFileType;
  out += "\",\"version\":1}";
  return out;
}

Result<RecoveryMaterial> parse_recovery_file(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return fail(kInvalidFormat + doc.error());

  const std::string* type = string_member(*doc, "type");
  if (type == nullptr || *type != kRecoveryFileType) return fail(kNotRecoveryFile);

  std::string* key_text = string_member(*doc, "recovery_key");
  if (key_text == nullptr) return fail(kMissingKey);
  auto key = base64_decode(*key_text);
  secure_wipe(key_text->data(), key_text->size());
  if (!key) return fail(kBase64Failed + key.error());
  RecoveryMaterial material;
  material.recovery_key = SecretBytes(std::move(*key));

  const std::string* data_text = string_member(*doc, "encrypted_dek");
  if (data_text == nullptr) return fail(kMissingData);
  auto data = base64_decode(*data_text);
  if (!data) return fail(kBase64Failed + data.error());
  material.sealed_dek = std::move(*data);
  return material;
}

Result<SecretBytes> recover_dek(const VaultRecord& record, const RecoveryMaterial& material) {
  if (!record.recovery_hash) return fail(kNoPassword);
  Bytes digest = sha256(material.recovery_key);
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
  if (!wrapped) return fail(kDpapiProtectFailedText);
  VaultRecord updated = record;
  updated.has_password = false;
  updated.wrapped_dek = std::move(*wrapped);
  updated.salt.reset();
  updated.recovery_hash.reset();
  if (auto saved = save_vault_file(updated); !saved) return fail(saved.error());
  record = std::move(updated);
  return {};
}

}  // namespace zk
