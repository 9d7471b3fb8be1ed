// The key file reader: any text is read or refused without a crash; an accepted file written
// back reads as the same record, and writing that record again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "vault/key_file.h"

namespace {

bool same_record(const zk::VaultRecord& a, const zk::VaultRecord& b) {
  return a.key_path == b.key_path && a.has_password == b.has_password &&
         a.wrapped_dek == b.wrapped_dek && a.salt == b.salt && a.recovery_hash == b.recovery_hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path path = "/nonexistent/vault.key";
  auto record = zk::parse_vault_file(text, path);
  if (!record) {
    FUZZ_CHECK(!record.error().empty());
    return 0;
  }
  FUZZ_CHECK(record->key_path == path);
  const std::string written = zk::vault_file_text(*record);
  auto again = zk::parse_vault_file(written, path);
  FUZZ_CHECK(again);
  FUZZ_CHECK(same_record(*record, *again));
  FUZZ_CHECK(zk::vault_file_text(*again) == written);
  return 0;
}
