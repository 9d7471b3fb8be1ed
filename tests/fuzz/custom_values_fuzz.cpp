// The custom-value normal form: an accepted stored text reads as a value whose normal form
// reads back equal and is its own normal form; removing a member leaves a normal-form object
// without it and with every other member.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/custom_values.h"
#include "fuzz_check.h"

namespace {

std::string normal_form(const nlohmann::json& value) {
  std::string out;
  zk::write_normal_form(value, out);
  return out;
}

void check_removal(std::string_view text, const nlohmann::json& value, const std::string& key) {
  auto removed = zk::remove_custom_value(text, key);
  if (!value.is_object()) {
    FUZZ_CHECK(!removed);
    return;
  }
  FUZZ_CHECK(removed);
  auto rest = zk::parse_stored_json(*removed);
  FUZZ_CHECK(rest && rest->is_object());
  nlohmann::json expected = value;
  expected.erase(key);
  FUZZ_CHECK(*rest == expected);
  FUZZ_CHECK(normal_form(*rest) == *removed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = zk::parse_stored_json(text);
  if (!value) {
    FUZZ_CHECK(!zk::remove_custom_value(text, "a"));
    return 0;
  }
  const std::string written = normal_form(*value);
  auto again = zk::parse_stored_json(written);
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == *value);
  FUZZ_CHECK(normal_form(*again) == written);

  check_removal(text, *value, "a");
  if (value->is_object() && !value->empty()) check_removal(text, *value, value->begin().key());
  return 0;
}
