// Sealed blobs: AES-256-GCM under a 32-byte key with no associated data, laid out as
// nonce (12) | ciphertext | tag (16). They hold the password-wrapped data key, the recovery
// file's data key and sealed attachments.
//
// The nonce is the caller's: it must never repeat under one key, which the program ensures by
// sealing only through vault/sealing.h, where each blob gets a fresh random one. The whole-blob
// calls give out no plaintext before the tag has been checked and leave none behind when it
// does not match; they seal or open a copy (seal_bytes_with_nonce, open_sealed) or, for content
// too large to hold twice, the bytes where they lie (seal_in_place_with_nonce,
// open_sealed_in_place). Content written or read in pieces goes through SealedSealer and
// SealedOpener; what an opener decrypts is authentic only once its finish() has succeeded, and
// wiping it otherwise is its caller's job (sealed_file.h does it for stored files). The
// functions keep no state and may be called from any thread; a sealer or opener is used by one
// thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/bytes.h"
#include "common/result.h"

namespace zk {

inline constexpr std::size_t kSealedNonceSize = 12;
inline constexpr std::size_t kSealedTagSize = 16;
inline constexpr std::size_t kSealedOverhead = kSealedNonceSize + kSealedTagSize;  // 28

inline constexpr const char* kSealedTooShortText = "密文数据不完整";
inline constexpr const char* kSealedOpenFailedText = "解密失败，密钥可能不正确";

using SealedNonce = std::array<std::uint8_t, kSealedNonceSize>;

// Errors "加密失败: {}".
Result<Bytes> seal_bytes_with_nonce(ByteView key, const SealedNonce& nonce, ByteView plaintext);

// "密文数据不完整" below 28 bytes, "解密失败，密钥可能不正确" on any mismatch; never returns
// partial plaintext.
Result<Bytes> open_sealed(ByteView key, ByteView blob);

// The two pieces that frame a ciphertext sealed in place.
struct SealedFrame {
  SealedNonce nonce{};
  std::array<std::uint8_t, kSealedTagSize> tag{};
};

// Seals `data` where it lies, for large content that should not exist twice: on success it
// holds the ciphertext, to be stored as nonce | ciphertext | tag. On failure it is wiped.
// Errors as seal_bytes_with_nonce.
Result<SealedFrame> seal_in_place_with_nonce(ByteView key, const SealedNonce& nonce,
                                             std::span<std::uint8_t> data);

// Frees the cipher context the streaming sealer and opener keep (an OpenSSL type the header
// does not name).
struct CipherContextFree {
  void operator()(void* ctx) const;
};

// Seals content that comes in pieces, each where it lies, for content too large to hold twice
// or still arriving: the nonce goes first, then the pieces' ciphertext, then the tag. Errors as
// seal_bytes_with_nonce.
class SealedSealer {
 public:
  static Result<SealedSealer> start(ByteView key, const SealedNonce& nonce);
  const SealedNonce& nonce() const { return nonce_; }
  // Encrypts the piece over itself; on failure it is wiped.
  Status seal(std::span<std::uint8_t> piece);
  Result<std::array<std::uint8_t, kSealedTagSize>> finish();

 private:
  explicit SealedSealer(void* ctx) : ctx_(ctx) {}
  std::unique_ptr<void, CipherContextFree> ctx_;
  SealedNonce nonce_{};
  std::uint64_t sealed_ = 0;
};

// Opens a whole blob where it lies: the plaintext is decrypted over the ciphertext and returned
// as the part of `blob` after the nonce. On failure that part is wiped. Errors as open_sealed.
Result<std::span<std::uint8_t>> open_sealed_in_place(ByteView key, std::span<std::uint8_t> blob);

// Opens a sealed blob that is read in pieces, for content too large to hold twice: the nonce
// first, then the ciphertext in pieces of any size, each decrypted where it lies, then the tag.
// Nothing decrypted is authentic until finish() succeeds; when it fails, the caller wipes
// everything it made from the pieces.
class SealedOpener {
 public:
  // "解密失败，密钥可能不正确" for a key that is not 32 bytes.
  static Result<SealedOpener> start(ByteView key,
                                    std::span<const std::uint8_t, kSealedNonceSize> nonce);
  // False when the cipher refuses the piece (the piece is then wiped).
  bool decrypt(std::span<std::uint8_t> piece);
  // "解密失败，密钥可能不正确" when the tag does not match.
  Status finish(std::span<const std::uint8_t, kSealedTagSize> tag);

 private:
  explicit SealedOpener(void* ctx) : ctx_(ctx) {}
  std::unique_ptr<void, CipherContextFree> ctx_;
};

}  // namespace zk
