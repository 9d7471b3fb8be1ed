#include "vault/key_file.h"

#include "platform/atomic_file.h"
#include "platform/private_files.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReadFailed = "读取密钥文件失败: ";
constexpr const char* kWriteFailed = "写入密钥文件失败: ";
// A key file is under 1 KiB (a wrapped key, a salt and a hash in Base64); a file this large is
// not one, and reading it whole would only tie up memory. Well above any key file, so one with
// unknown keys or generous spacing still loads.
constexpr std::size_t kMaxKeyFileSize = std::size_t{1} << 20;
constexpr const char* kTooLargeText = "文件过大，不是密钥文件";

}  // namespace

Result<VaultRecord> load_vault_file(const fs::path& path) {
  auto bytes = platform::read_whole_file(path, {.max_size = kMaxKeyFileSize,
                                                .too_large_text = kTooLargeText,
                                                .links = platform::Links::kFollow});
  if (!bytes) return fail(kReadFailed + bytes.error());
  return parse_vault_file_bytes(*bytes, path);
}

Status save_vault_file(const VaultRecord& record) {
  std::string text = vault_file_text(record);
  auto written = platform::write_file_atomically(record.key_path, as_bytes(text), 0600);
  if (!written) return fail(kWriteFailed + written.error());
  return {};
}

Result<bool> create_vault_file(const VaultRecord& record) {
  std::string text = vault_file_text(record);
  auto created = platform::write_new_file_exclusively(record.key_path, as_bytes(text), 0600);
  if (!created) return fail(kWriteFailed + created.error());
  return created;
}

}  // namespace zk
