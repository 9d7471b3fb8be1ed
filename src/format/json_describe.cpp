#include "format/json_describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zk {

namespace {

// Code points a debug quotation shows escaped although they are not ASCII controls: the C1
// controls and the invisible format characters, which would otherwise vanish from a message.
bool invisible(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || c == 0xfeff;
}

// Decodes the UTF-8 sequence at `i` (the reader only hands over valid UTF-8); returns its
// length and the code point.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t n = b0 < 0x80 ? 1 : b0 < 0xe0 ? 2 : b0 < 0xf0 ? 3 : 4;
  if (i + n > text.size()) n = 1;
  c = n == 1 ? b0 : n == 2 ? (b0 & 0x1f) : n == 3 ? (b0 & 0x0f) : (b0 & 0x07);
  for (std::size_t k = 1; k < n; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  return n;
}

}  // namespace

std::string quote_for_message(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::size_t n = decode_utf8(text, i, c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f || invisible(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string float_for_message(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation with the shortest round-trip digits, never an exponent: the largest double
  // has 309 integer digits and the smallest 1074 fraction digits, so this always fits.
  char buf[1100];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) {
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
  }
  std::string shortest(buf, end);
  if (shortest.find('.') == std::string::npos) shortest += ".0";
  return shortest;
}

std::string describe_json_value(const nlohmann::json& value) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + float_for_message(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + quote_for_message(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      return "unit value";
  }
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
