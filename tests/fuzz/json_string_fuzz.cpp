// The JSON string writers and the UTF-8 check, which read their text a word at a time: whatever
// the bytes, the general writer's output is valid UTF-8 and parses back to the text with each
// ill-formed part replaced; the check agrees with a byte-by-byte reading of the standard's
// table, also where it notes the bytes a JSON string escapes; and for valid text the sized
// writer writes exactly what the general one does.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "format/json_string.h"
#include "fuzz_check.h"

namespace {

// The check, one sequence at a time.
bool plainly_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t consumed;
    const std::size_t n = zk::utf8_sequence_at(text, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = plainly_valid(text);
  const auto fault = zk::find_utf8_fault(text);
  FUZZ_CHECK(valid == !fault);
  if (fault) {
    FUZZ_CHECK(plainly_valid(text.substr(0, fault->valid_up_to)));
    FUZZ_CHECK(fault->valid_up_to < size);
  }
  bool escapes = false;
  const auto noted = zk::find_utf8_fault(text, escapes);
  FUZZ_CHECK(noted.has_value() == fault.has_value());
  if (fault) {
    FUZZ_CHECK(noted->valid_up_to == fault->valid_up_to && noted->error_len == fault->error_len);
  }

  std::string general;
  zk::append_json_string(general, text);
  FUZZ_CHECK(zk::is_valid_utf8(general));
  FUZZ_CHECK(nlohmann::json::parse(general).get<std::string>() == zk::utf8_lossy(text));
  if (valid) {
    const std::size_t size = zk::valid_json_string_size(text);
    FUZZ_CHECK(size == general.size());
    FUZZ_CHECK(escapes == (size != text.size() + 2));
    std::string sized(size, '\0');
    FUZZ_CHECK(zk::write_valid_json_string(sized.data(), text, size) == sized.data() + size);
    FUZZ_CHECK(sized == general);
  }
  return 0;
}
