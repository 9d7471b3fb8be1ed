// Sealed blobs: AES-256-GCM under a 32-byte key with no associated data, laid out as
// nonce (12) | ciphertext | tag (16). Holds the password-wrapped data key, the recovery file's
// data key and encrypted attachments. Stateless and safe to call from any thread.
#pragma once

#include <cstddef>

#include "common/bytes.h"
#include "common/result.h"

namespace zk {

inline constexpr std::size_t kSealedNonceSize = 12;
inline constexpr std::size_t kSealedTagSize = 16;
inline constexpr std::size_t kSealedOverhead = kSealedNonceSize + kSealedTagSize;  // 28

inline constexpr const char* kSealedTooShortText = "密文数据不完整";
inline constexpr const char* kSealedOpenFailedText = "解密失败，密钥可能不正确";

// A fresh random nonce per call; errors "加密失败: {}".
Result<Bytes> seal_bytes(ByteView key, ByteView plaintext);

// "密文数据不完整" below 28 bytes, "解密失败，密钥可能不正确" on any mismatch; never returns
// partial plaintext.
Result<Bytes> open_sealed(ByteView key, ByteView blob);

}  // namespace zk
