// The recovery file reader: any text is read or refused without a crash; accepted material
// written as a recovery file reads back as the same material.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/recovery_file_codec.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto material = zk::parse_recovery_file(text);
  if (!material) {
    FUZZ_CHECK(!material.error().empty());
    return 0;
  }
  const std::string written = zk::build_recovery_file(*material);
  auto again = zk::parse_recovery_file(written);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->recovery_key == material->recovery_key);
  FUZZ_CHECK(again->sealed_dek == material->sealed_dek);
  FUZZ_CHECK(zk::build_recovery_file(*again) == written);
  return 0;
}
