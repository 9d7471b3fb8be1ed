#include "vault/dpapi.h"

#include <array>
#include <optional>

#include "platform/user_key_store.h"
#include "vault/sealing.h"

namespace zk {
namespace {

using platform::UserKeyStore;

// "ZKUK", format version, store: then a sealed blob under that store's user key.
constexpr std::array<std::uint8_t, 4> kMagic = {'Z', 'K', 'U', 'K'};
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = kMagic.size() + 2;

Result<SecretBytes> key_from(UserKeyStore store, bool create) {
  if (store == UserKeyStore::kFile) return platform::file_user_key(create);
  auto key = platform::secret_service_user_key(create);
  if (!key) return fail(key.error());
  if (!*key) return fail("secret service not reachable");
  return std::move(**key);
}

}  // namespace

Result<Bytes> dpapi_protect(ByteView plaintext) {
  // The Secret Service is used whenever it runs; its failures are failures, not a reason to
  // fall back to the file, which would silently weaken the protection.
  auto from_service = platform::secret_service_user_key(true);
  if (!from_service) return fail(kDpapiProtectFailedText);
  UserKeyStore store = *from_service ? UserKeyStore::kSecretService : UserKeyStore::kFile;
  SecretBytes key;
  if (*from_service) {
    key = std::move(**from_service);
  } else {
    auto from_file = platform::file_user_key(true);
    if (!from_file) return fail(kDpapiProtectFailedText);
    key = std::move(*from_file);
  }
  auto sealed = seal_bytes(key, plaintext);
  if (!sealed) return fail(kDpapiProtectFailedText);
  Bytes blob(kMagic.begin(), kMagic.end());
  blob.push_back(kFormatVersion);
  blob.push_back(static_cast<std::uint8_t>(store));
  blob.insert(blob.end(), sealed->begin(), sealed->end());
  return blob;
}

Result<SecretBytes> dpapi_unprotect(ByteView blob) {
  if (blob.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), blob.begin()) ||
      blob[4] != kFormatVersion) {
    return fail(kDpapiUnprotectFailedText);
  }
  auto store = static_cast<UserKeyStore>(blob[5]);
  if (store != UserKeyStore::kFile && store != UserKeyStore::kSecretService) {
    return fail(kDpapiUnprotectFailedText);
  }
  auto key = key_from(store, false);
  if (!key) return fail(kDpapiUnprotectFailedText);
  auto opened = open_sealed(*key, blob.subspan(kHeaderSize));
  if (!opened) return fail(kDpapiUnprotectFailedText);
  return SecretBytes(std::move(*opened));
}

}  // namespace zk
