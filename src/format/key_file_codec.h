// The key file's bytes: its JSON form read into a VaultRecord and the exact text written for
// one. Reading is strict and names each fault where it was found; the record may be stored as
// an object (unknown keys skipped, but well-formed) or as a five-element array. Plain functions
// without state; the file itself is read and written by vault/key_file.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "format/vault_record.h"

namespace zk {

// The file's exact text for a record: seven lines, two-space indentation, no final line break.
std::string vault_file_text(const VaultRecord& record);

// Parses a key file's text; `path` becomes the record's key_path. "密钥文件损坏: {}" (the JSON
// reader's fault and its place), "Base64 解码失败: {}".
Result<VaultRecord> parse_vault_file(std::string_view text, const std::filesystem::path& path);

// The same for the file's bytes as read, which are refused first when they are not UTF-8:
// "读取密钥文件失败: stream did not contain valid UTF-8".
Result<VaultRecord> parse_vault_file_bytes(ByteView bytes, const std::filesystem::path& path);

}  // namespace zk
