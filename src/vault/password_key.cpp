/*
 * Derives a 32-byte key from a password and a salt with Argon2id through the library's low-level
 * context call, and uses that key to open a password-mode record's sealed data key. Input lengths
 * are checked before the library is called, so its 32-bit length fields are never truncated.
 * Library failures come back under the same prefix, with the library's own message in lower case.
 */
#include "vault/password_key.h"

#include <argon2.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "vault/sealing.h"

namespace zk {
namespace {

constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kOutputSize = 32;
constexpr std::size_t kMinSalt = 8;
// The largest value the context's 32-bit length fields hold; longer inputs are refused so the
// casts below cannot wrap.
constexpr std::uint64_t kMaxInput = 0xffffffffULL;

std::string derive_failed(std::string cause) { return "密钥派生失败: " + cause; }

// The library's own texts start with a capital ("Salt is too short"); causes are written in
// lower case throughout.
std::string lower_first(const char* text) {
  std::string out = text;
  if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  return out;
}

}  // namespace

Result<SecretBytes> derive_key(std::string_view password, ByteView salt) {
  // Checked in this order before any memory is taken: a 4-byte salt with a normal password fails
  // with "密钥派生失败: salt is too short".
  if (password.size() > kMaxInput) return fail(derive_failed("password is too long"));
  if (salt.size() < kMinSalt) return fail(derive_failed("salt is too short"));
  if (salt.size() > kMaxInput) return fail(derive_failed("salt is too long"));

  SecretBytes out(kOutputSize);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = kOutputSize;
  // The library reads the password only: without ARGON2_FLAG_CLEAR_PASSWORD it never writes it.
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = kPasses;
  ctx.m_cost = kMemoryKib;
  ctx.lanes = kLanes;
  // One lane is worked by one thread, on the calling thread's behalf.
  ctx.threads = kLanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, Argon2_id);
  // A library code such as "Memory allocation error" becomes "密钥派生失败: memory allocation error".
  if (rc != ARGON2_OK) return fail(derive_failed(lower_first(argon2_error_message(rc))));
  return out;
}

Result<SecretBytes> unwrap_dek_with_password(const VaultRecord& record, std::string_view password) {
  // Refused before derivation, so a record without a salt costs no Argon2 work.
  if (!record.salt) return fail(kMissingSaltText);
  auto kek = derive_key(password, *record.salt);
  if (!kek) return fail(kek.error());
  // A wrong password yields a key that fails the tag check, and open_sealed's text is passed on
  // unchanged.
  auto dek = open_sealed(*kek, record.wrapped_dek);
  if (!dek) return fail(dek.error());
  return SecretBytes(std::move(*dek));
}

}  // namespace zk
