#include "common/json_string.h"

#include "common/utf8.h"

namespace zk {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += "\\u00";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0x0f];
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Texts quoted from input or from the file system need not be UTF-8; a reply must be.
      std::size_t consumed;
      const std::size_t n = utf8_sequence_at(text, i, consumed);
      if (n > 0) {
        i += n - 1;
        continue;
      }
      out.append(text, plain_from, i - plain_from);
      out += kReplacementCharacter;
      i += consumed - 1;
      plain_from = i + 1;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    append_escape(out, c);
  }
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

void append_valid_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    append_escape(out, c);
  }
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

}  // namespace zk
