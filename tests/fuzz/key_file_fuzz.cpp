// The key file reader: any text is read or refused without a crash; an accepted file written
// back reads as the same record, and writing that record again gives the same text. Reading
// the file's bytes agrees with reading its text, except that bytes which are not UTF-8 are
// refused first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "format/key_file_codec.h"
#include "fuzz_check.h"

namespace {

bool same_record(const zk::VaultRecord& a, const zk::VaultRecord& b) {
  return a.key_path == b.key_path && a.has_password == b.has_password &&
         a.wrapped_dek == b.wrapped_dek && a.salt == b.salt && a.recovery_hash == b.recovery_hash;
}

void check_bytes(std::string_view text, const zk::Result<zk::VaultRecord>& parsed,
                 const std::filesystem::path& path) {
  auto from_bytes = zk::parse_vault_file_bytes(zk::as_bytes(text), path);
  if (!zk::is_valid_utf8(text)) {
    FUZZ_CHECK(!from_bytes &&
               from_bytes.error() == "读取密钥文件失败: stream did not contain valid UTF-8");
    return;
  }
  FUZZ_CHECK(from_bytes.has_value() == parsed.has_value());
  if (from_bytes) {
    FUZZ_CHECK(same_record(*from_bytes, *parsed));
  } else {
    FUZZ_CHECK(from_bytes.error() == parsed.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path path = "/nonexistent/vault.key";
  auto record = zk::parse_vault_file(text, path);
  check_bytes(text, record, path);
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
