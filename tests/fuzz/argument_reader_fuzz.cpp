// The argument reader: any arguments text is decoded or refused without a crash, and what it
// decodes agrees with a plain DOM parse of the same text, also when the test host has first
// taken a byte list out of the text into binary as the window carries it.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "format/argument_reader.h"
#include "format/byte_list_args.h"
#include "fuzz_check.h"

namespace {

using nlohmann::json;

// The member under `key` of a readable object, or nullptr.
const json* member(const json& doc, const char* key) {
  if (doc.is_discarded() || !doc.is_object()) return nullptr;
  auto it = doc.find(key);
  return it == doc.end() ? nullptr : &*it;
}

std::optional<zk::Bytes> as_byte_list(const json& v) {
  if (!v.is_array()) return std::nullopt;
  zk::Bytes out;
  for (const json& e : v) {
    if (!e.is_number_unsigned() || e.get<std::uint64_t>() > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
  }
  return out;
}

void check(std::string_view text, bool as_the_host_sends_it) {
  std::string args_json(text);
  zk::BinaryArgs binary_args;
  const json doc = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (as_the_host_sends_it) zk::carry_byte_list_in_binary(args_json, binary_args);

  zk::app::ArgumentReader reader("add_file", args_json, binary_args);
  for (const char* key : {"name", "itemId", "note"}) {
    const json* expected = member(doc, key);
    auto found = reader.value(key);
    FUZZ_CHECK(found.has_value() == (expected != nullptr));
    if (expected == nullptr) {
      FUZZ_CHECK(found.error().starts_with(std::string("invalid args `") + key + "`"));
      continue;
    }
    FUZZ_CHECK(**found == *expected);

    auto text = reader.text(key);
    FUZZ_CHECK(text.has_value() == expected->is_string());
    if (text) FUZZ_CHECK(*text == expected->get<std::string>());
    auto optional = reader.optional_text(key);
    FUZZ_CHECK(optional.has_value() == (expected->is_string() || expected->is_null()));

    auto integer = reader.integer(key);
    const bool in_range =
        (expected->is_number_integer() && !expected->is_number_unsigned()) ||
        (expected->is_number_unsigned() &&
         expected->get<std::uint64_t>() <=
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    FUZZ_CHECK(integer.has_value() == in_range);
    if (integer) FUZZ_CHECK(*integer == expected->get<std::int64_t>());
  }

  const json* bytes_value = member(doc, "bytes");
  auto bytes = reader.byte_array("bytes");
  if (bytes_value == nullptr) {
    FUZZ_CHECK(!bytes);
  } else {
    auto expected = as_byte_list(*bytes_value);
    FUZZ_CHECK(bytes.has_value() == expected.has_value());
    if (bytes) {
      auto whole = (*bytes)->whole();
      FUZZ_CHECK(whole && zk::Bytes(whole->begin(), whole->end()) == *expected);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, false);
  check(text, true);
  return 0;
}
