// The recovery file's bytes: the recovery key and the data key sealed under it, as the compact
// JSON handed to the user, and reading such a file back. Only the text: the material is made,
// checked against the key file and opened by vault/recovery.h.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace zk {

inline constexpr const char* kRecoveryFileType = "kestrova-zandell-recovery";

struct RecoveryMaterial {
  SecretBytes recovery_key;
  Bytes sealed_dek;
};

// Compact JSON, keys sorted, exactly 209 characters for a 32-byte key and a 60-byte sealed key.
std::string build_recovery_file(const RecoveryMaterial& material);

// "恢复文件格式无效: {}", "不是有效的恢复文件", "恢复文件缺少密钥", "恢复文件缺少数据",
// "Base64 解码失败: {}", checked in that order. Does not look at the key file.
Result<RecoveryMaterial> parse_recovery_file(std::string_view text);

}  // namespace zk
