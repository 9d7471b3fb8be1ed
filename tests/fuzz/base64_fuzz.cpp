// Base64: the strict decoder accepts only canonical text, so whatever it accepts encodes back to
// the same text; and any bytes survive encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/base64.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = zk::base64_decode(text)) {
    FUZZ_CHECK(zk::base64_encode(*decoded) == text);
  } else {
    FUZZ_CHECK(!decoded.error().empty());
  }

  const zk::ByteView bytes(data, size);
  const std::string encoded = zk::base64_encode(bytes);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  std::string appended = "x";
  zk::base64_encode_append(bytes, appended);
  FUZZ_CHECK(appended == "x" + encoded);
  auto back = zk::base64_decode(encoded);
  FUZZ_CHECK(back && *back == zk::Bytes(data, data + size));
  return 0;
}
