// Sealed blobs: AES-256-GCM under a 32-byte key with no associated data, laid out as
// nonce (12) | ciphertext | tag (16). Holds the password-wrapped data key, the recovery file's
// data key and encrypted attachments. Stateless and safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// The two pieces that frame a ciphertext sealed in place.
struct SealedFrame {
  std::array<std::uint8_t, kSealedNonceSize> nonce{};
  std::array<std::uint8_t, kSealedTagSize> tag{};
};

// Seals `data` where it lies, for large content that should not exist twice: on success it
// holds the ciphertext, to be stored as nonce | ciphertext | tag. On failure it is wiped.
// Errors as seal_bytes.
Result<SealedFrame> seal_in_place(ByteView key, std::span<std::uint8_t> data);

// Opens a whole blob where it lies: the plaintext is decrypted over the ciphertext and returned
// as the part of `blob` after the nonce. On failure that part is wiped. Errors as open_sealed.
Result<std::span<std::uint8_t>> open_sealed_in_place(ByteView key, std::span<std::uint8_t> blob);

}  // namespace zk
