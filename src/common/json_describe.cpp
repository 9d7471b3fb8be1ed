/*
 * Builds the texts that name a JSON value a decoder did not expect: describe_json_value words each
 * kind, quoting strings through quote_for_message and floats through float_for_message, and
 * invalid_type_text joins that with the expected name.
 */
#include "common/json_describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zk {

std::string quote_for_message(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string float_for_message(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision, fixed to_chars writes the shortest digits that read back to the same
  // double, never an exponent: 2.0 gives "2", which becomes "2.0"; 0.1 stays "0.1".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string shortest(buf, end);
  // Fixed notation keeps the shortest round-trip digits; add ".0" to whole numbers.
  if (ec == std::errc() && shortest.find('.') == std::string::npos) shortest += ".0";
  return shortest;
}

std::string describe_json_value(const nlohmann::json& value) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + float_for_message(value.get<double>()) + "`";
    case json::value_t::string: return "string " + quote_for_message(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: return "unit value";
  }
  // Reached only when type() returns a value none of the cases list.
  return "unit value";
}

std::string invalid_type_text(const nlohmann::json& found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += describe_json_value(found);
  out += ", expected ";
  out += expected;
  return out;
}

}  // namespace zk
