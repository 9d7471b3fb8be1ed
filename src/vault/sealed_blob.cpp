/*
 * Implements AES-256-GCM sealing with OpenSSL in three shapes: whole buffers, buffers sealed or
 * opened where they lie, and the streaming SealedSealer and SealedOpener, which carry one message
 * through several pieces under a single context. seal_bytes and seal_in_place both go through
 * SealedSealer: start draws the nonce and sets the key, seal encrypts pieces, and finish yields
 * the tag. The whole-buffer and in-place paths wipe whatever they wrote when they fail. Every
 * opening failure clears OpenSSL's error queue and reports a fixed text.
 */
#include "vault/sealed_blob.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/os_random.h"

namespace zk {
namespace {

// AES-256 takes a 32-byte key; any other length is refused before OpenSSL sees it.
constexpr std::size_t kKeySize = 32;
// GCM's limit for one message under one nonce: 2^39 - 256 bits.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;
// EVP_*Update take an int length; feed large buffers in pieces (GCM state carries across).
constexpr std::size_t kChunk = std::size_t{1} << 30;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// ERR_get_error takes the oldest queued error, and clearing the rest keeps stale entries out of
// the next report. With nothing queued, the text is "aead::Error", the same text the size checks
// use.
std::string openssl_error_text() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "aead::Error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// Makes one Update call per piece of at most kChunk bytes, so 3 GiB takes three calls. GCM returns
// exactly as many bytes as it takes, so any other count is treated as failure; out may equal in.
bool crypt_update(EVP_CIPHER_CTX* ctx, bool encrypt, const std::uint8_t* in, std::size_t size,
                  std::uint8_t* out) {
  std::size_t done = 0;
  while (done < size) {
    int piece = static_cast<int>(std::min(kChunk, size - done));
    int written = 0;
    int ok = encrypt ? EVP_EncryptUpdate(ctx, out + done, &written, in + done, piece)
                     : EVP_DecryptUpdate(ctx, out + done, &written, in + done, piece);
    if (ok != 1 || written != piece) return false;
    done += static_cast<std::size_t>(piece);
  }
  return true;
}

}  // namespace

namespace {

// Decrypts `size` bytes of `in` into `out` (which may be `in` itself) and checks the tag.
bool gcm_decrypt(ByteView key, const std::uint8_t* nonce, const std::uint8_t* in, std::size_t size,
                 const std::uint8_t* tag_in, std::uint8_t* out) {
  // The tag buffer is const in the API's eyes only; OpenSSL copies it.
  std::uint8_t tag[kSealedTagSize];
  std::copy_n(tag_in, kSealedTagSize, tag);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  // The cipher is chosen first, then the nonce length, then the key and nonce. The tag is set only
  // after all the ciphertext has passed through, and the chain stops at the first failing call.
  return ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kSealedNonceSize, nullptr) == 1 &&
         EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
         crypt_update(ctx.get(), false, in, size, out) &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kSealedTagSize, tag) == 1 &&
         // Constant-time tag comparison happens inside the final call.
         EVP_DecryptFinal_ex(ctx.get(), out + size, &final_len) == 1;
}

constexpr const char* kSealFailedPrefix = "加密失败: ";

}  // namespace

Result<Bytes> seal_bytes(ByteView key, ByteView plaintext) {
  // A 16-byte key, for example, fails with "加密失败: invalid key length".
  if (key.size() != kKeySize) return fail(std::string(kSealFailedPrefix) + "invalid key length");
  if (plaintext.size() > kMaxPlaintext) return fail(std::string(kSealFailedPrefix) + "aead::Error");
  // nonce | plaintext sealed where it lies | tag
  Bytes blob(plaintext.size() + kSealedOverhead);
  // For a 32-byte plaintext the blob is 60 bytes: nonce 0–11, content 12–43 and tag 44–59.
  const std::span<std::uint8_t> content(blob.data() + kSealedNonceSize, plaintext.size());
  std::copy(plaintext.begin(), plaintext.end(), content.begin());
  auto frame = seal_in_place(key, content);
  if (!frame) return fail(frame.error());
  std::copy(frame->nonce.begin(), frame->nonce.end(), blob.begin());
  std::copy(frame->tag.begin(), frame->tag.end(), content.end());
  return blob;
}

Result<SealedFrame> seal_in_place(ByteView key, std::span<std::uint8_t> data) {
  auto sealer = SealedSealer::start(key);
  if (!sealer) {
    // The data is still plaintext here and is wiped anyway, so a failure never hands the plaintext
    // back.
    if (!data.empty()) secure_wipe(data.data(), data.size());
    return fail(sealer.error());
  }
  // seal's own refusal has already wiped the data.
  if (auto sealed = sealer->seal(data); !sealed) return fail(sealed.error());
  auto tag = sealer->finish();
  if (!tag) {
    // The data now holds untagged ciphertext, and it is wiped so that no partial result remains.
    if (!data.empty()) secure_wipe(data.data(), data.size());
    return fail(tag.error());
  }
  return SealedFrame{sealer->nonce(), *tag};
}

void CipherContextFree::operator()(void* ctx) const {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx));
}

Result<SealedSealer> SealedSealer::start(ByteView key) {
  if (key.size() != kKeySize) return fail(std::string(kSealFailedPrefix) + "invalid key length");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  SealedSealer sealer(ctx);
  // A fresh random nonce is drawn for each sealer, because a GCM key must not seal two messages
  // under one nonce.
  const Bytes nonce = random_bytes(kSealedNonceSize);
  std::copy(nonce.begin(), nonce.end(), sealer.nonce_.begin());
  if (ctx == nullptr ||
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kSealedNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), sealer.nonce_.data()) != 1) {
    return fail(kSealFailedPrefix + openssl_error_text());
  }
  return sealer;
}

Status SealedSealer::seal(std::span<std::uint8_t> piece) {
  auto refuse = [&](std::string why) -> Status {
    if (!piece.empty()) secure_wipe(piece.data(), piece.size());
    return fail(kSealFailedPrefix + why);
  };
  // Written as a subtraction so that no sum can overflow. sealed_ covers all earlier pieces: after
  // 2^36−40 bytes, only 8 more fit, so a 16-byte piece is refused.
  if (piece.size() > kMaxPlaintext - sealed_) return refuse("aead::Error");
  if (!crypt_update(static_cast<EVP_CIPHER_CTX*>(ctx_.get()), true, piece.data(), piece.size(),
                    piece.data())) {
    return refuse(openssl_error_text());
  }
  sealed_ += piece.size();
  return {};
}

Result<std::array<std::uint8_t, kSealedTagSize>> SealedSealer::finish() {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_.get());
  std::array<std::uint8_t, kSealedTagSize> tag{};
  // GCM's final call writes no bytes, and none only gives it room. The tag can be read only after
  // the final call.
  std::uint8_t none[16];
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx, none, &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kSealedTagSize, tag.data()) != 1) {
    return fail(kSealFailedPrefix + openssl_error_text());
  }
  return tag;
}

Result<Bytes> open_sealed(ByteView key, ByteView blob) {
  // A 27-byte blob is too short; a 28-byte blob opens to empty plaintext once its tag checks out.
  if (blob.size() < kSealedOverhead) return fail(kSealedTooShortText);
  const std::size_t size = blob.size() - kSealedOverhead;
  // A wrong key length gets the same text as a wrong key.
  if (key.size() != kKeySize || size > kMaxPlaintext) return fail(kSealedOpenFailedText);

  const std::uint8_t* cipher = blob.data() + kSealedNonceSize;
  Bytes plain(size);
  // The nonce is at the start of the blob, and the tag follows the ciphertext directly.
  if (!gcm_decrypt(key, blob.data(), cipher, size, cipher + size, plain.data())) {
    // Decryption already wrote unauthenticated plaintext: it must not survive.
    if (!plain.empty()) secure_wipe(plain.data(), plain.size());
    // Clearing the queue keeps this failure out of later openssl_error_text reports.
    ERR_clear_error();
    return fail(kSealedOpenFailedText);
  }
  return plain;
}

Result<std::span<std::uint8_t>> open_sealed_in_place(ByteView key, std::span<std::uint8_t> blob) {
  if (blob.size() < kSealedOverhead) return fail(kSealedTooShortText);
  const std::size_t size = blob.size() - kSealedOverhead;
  if (key.size() != kKeySize || size > kMaxPlaintext) return fail(kSealedOpenFailedText);

  std::uint8_t* cipher = blob.data() + kSealedNonceSize;
  if (!gcm_decrypt(key, blob.data(), cipher, size, cipher + size, cipher)) {
    // Decryption already wrote unauthenticated plaintext: it must not survive.
    if (size > 0) secure_wipe(cipher, size);
    ERR_clear_error();
    return fail(kSealedOpenFailedText);
  }
  // The nonce and tag bytes stay in the blob around the returned span.
  return blob.subspan(kSealedNonceSize, size);
}

// The streaming counterpart of open_sealed, used by read_stored_file. Call start with the blob's
// nonce, then decrypt each ciphertext piece in order, then finish with the tag.
Result<SealedOpener> SealedOpener::start(ByteView key,
                                         std::span<const std::uint8_t, kSealedNonceSize> nonce) {
  if (key.size() != kKeySize) return fail(kSealedOpenFailedText);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  SealedOpener opener(ctx);
  if (ctx == nullptr ||
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kSealedNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) != 1) {
    ERR_clear_error();
    return fail(kSealedOpenFailedText);
  }
  return opener;
}

// Decrypts in place; the output is unauthenticated until finish succeeds. On failure only this
// piece is wiped, and earlier pieces are left to the caller.
bool SealedOpener::decrypt(std::span<std::uint8_t> piece) {
  if (crypt_update(static_cast<EVP_CIPHER_CTX*>(ctx_.get()), false, piece.data(), piece.size(),
                   piece.data())) {
    return true;
  }
  if (!piece.empty()) secure_wipe(piece.data(), piece.size());
  ERR_clear_error();
  return false;
}

// The tag is copied because the ctrl call takes a non-const pointer. When this fails, the caller
// must discard everything decrypt produced.
Status SealedOpener::finish(std::span<const std::uint8_t, kSealedTagSize> tag) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_.get());
  std::uint8_t copy[kSealedTagSize];
  std::copy(tag.begin(), tag.end(), copy);
  std::uint8_t none[16];
  int final_len = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kSealedTagSize, copy) != 1 ||
      EVP_DecryptFinal_ex(ctx, none, &final_len) != 1) {
    ERR_clear_error();
    return fail(kSealedOpenFailedText);
  }
  return {};
}

}  // namespace zk
