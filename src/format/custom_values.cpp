#include "format/custom_values.h"

#include <charconv>
#include <cstdint>

#include "format/json_string.h"

namespace zk {
namespace {

using nlohmann::json;

// The shortest digits that read back to the same double, laid out the way JavaScript-style
// writers do: plain decimals for magnitudes from 1e-5 up to 1e16 (whole numbers keep ".0", so
// the value reads back as a float), an exponent without "+" otherwise: 1e-7, 1.5e300.
void append_float(double value, std::string& out) {
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view written(buf, static_cast<std::size_t>(end - buf));
  if (written.starts_with('-')) {
    out += '-';
    written.remove_prefix(1);
  }
  const std::size_t e_at = written.find('e');
  std::string digits;
  for (char c : written.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = written.substr(e_at + 1);
  if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // where the decimal point falls after the first digit
  if (length <= point && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
}

template <class Integer>
void append_integer(Integer value, std::string& out) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

std::optional<json> parse_stored_json(std::string_view text) {
  // The reader would skip a leading byte-order mark; a stored text that starts with one is not
  // a JSON value surrounded by white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool too_deep = false;
  json::parser_callback_t watch_depth = [&too_deep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxCustomValueDepth) {
      too_deep = true;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), watch_depth, /*allow_exceptions=*/false,
                           /*ignore_comments=*/false);
  if (value.is_discarded() || too_deep) return std::nullopt;
  return value;
}

void write_normal_form(const json& value, std::string& out) {
  switch (value.type()) {
    case json::value_t::object: {
      // The reader keeps members in a map ordered by std::string comparison, which compares
      // unsigned bytes: exactly UTF-8 byte order.
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        write_normal_form(member, out);
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& element : value) {
        if (!first) out += ',';
        first = false;
        write_normal_form(element, out);
      }
      out += ']';
      return;
    }
    case json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
      append_integer(value.get<std::int64_t>(), out);
      return;
    case json::value_t::number_unsigned:
      append_integer(value.get<std::uint64_t>(), out);
      return;
    case json::value_t::number_float:
      append_float(value.get<double>(), out);
      return;
    case json::value_t::null:
    case json::value_t::binary:
    case json::value_t::discarded:
      out += "null";
      return;
  }
}

std::optional<std::string> remove_custom_value(std::string_view custom_data,
                                               std::string_view field_key) {
  auto parsed = parse_stored_json(custom_data);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto found = parsed->find(field_key);
  if (found != parsed->end()) parsed->erase(found);
  std::string out;
  out.reserve(custom_data.size());
  write_normal_form(*parsed, out);
  return out;
}

}  // namespace zk
