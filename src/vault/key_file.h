// The key file "vault.key" on disk: reading it into a VaultRecord, and rewriting it whole (its
// text is format/key_file_codec.h's).
// Writes are atomic (a temporary file in the same folder, flushed to disk and renamed over the
// old one, mode 0600), so a crash or a full disk leaves either the old or the new file.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "format/key_file_codec.h"
#include "format/vault_record.h"

namespace zk {

inline constexpr const char* kKeyFileName = "vault.key";

// "读取密钥文件失败: {}", "密钥文件损坏: {}", "Base64 解码失败: {}". A file that is not a regular
// file, or too large to be a key file, is refused before it is read ("读取密钥文件失败:
// 不是普通文件", "读取密钥文件失败: 文件过大，不是密钥文件").
Result<VaultRecord> load_vault_file(const std::filesystem::path& path);

// "序列化失败: {}", "写入密钥文件失败: {}".
Status save_vault_file(const VaultRecord& record);

// Writes a new key file, never replacing one: false when a file already exists at key_path
// (then nothing was written). Errors as save_vault_file.
Result<bool> create_vault_file(const VaultRecord& record);

}  // namespace zk
