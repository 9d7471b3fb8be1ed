#include "format/recovery_file_codec.h"

#include "common/base64.h"
#include "format/json_reader.h"

namespace zk {
namespace {

constexpr const char* kInvalidFormat = "恢复文件格式无效: ";
constexpr const char* kNotRecoveryFile = "不是有效的恢复文件";
constexpr const char* kMissingKey = "恢复文件缺少密钥";
constexpr const char* kMissingData = "恢复文件缺少数据";
constexpr const char* kBase64Failed = "Base64 解码失败: ";

// The member's text, or nullptr when it is missing or not a string (or `doc` not an object).
std::string* string_member(nlohmann::json& doc, const char* name) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return nullptr;
  return &it->get_ref<std::string&>();
}

}  // namespace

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

}  // namespace zk
