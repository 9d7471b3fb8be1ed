// The key file reader: any text is read or refused without a crash; an accepted file written
// back reads as the same record, and writing that record again gives the same text. Loading
// the text from a file agrees with reading it, except that a file which is not UTF-8 is
// refused first.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "vault/key_file.h"

namespace {

bool same_record(const zk::VaultRecord& a, const zk::VaultRecord& b) {
  return a.key_path == b.key_path && a.has_password == b.has_password &&
         a.wrapped_dek == b.wrapped_dek && a.salt == b.salt && a.recovery_hash == b.recovery_hash;
}

// The input as a file, in memory, so each run costs no disk write.
const std::filesystem::path& input_file(std::string_view text) {
  static const int fd = memfd_create("vault.key", MFD_CLOEXEC);
  static const std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  FUZZ_CHECK(pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
  return path;
}

void check_loading(std::string_view text, const zk::Result<zk::VaultRecord>& parsed) {
  const std::filesystem::path& file = input_file(text);
  auto loaded = zk::load_vault_file(file);
  auto parsed_there = zk::parse_vault_file(text, file);
  FUZZ_CHECK(parsed_there.has_value() == parsed.has_value());
  if (loaded) {
    FUZZ_CHECK(parsed_there && same_record(*loaded, *parsed_there));
  } else if (loaded.error() != "读取密钥文件失败: stream did not contain valid UTF-8") {
    FUZZ_CHECK(!parsed_there && loaded.error() == parsed_there.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path path = "/nonexistent/vault.key";
  auto record = zk::parse_vault_file(text, path);
  check_loading(text, record);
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
