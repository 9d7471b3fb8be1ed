#include "common/json_string.h"

#include <cstring>

#include "common/byte_words.h"
#include "common/utf8.h"

namespace zk {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The escape of a byte that cannot stand in a JSON string as it is: a short escape where JSON
// has one, \u00xx for the other controls.
char short_escape(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

std::size_t escape_size(unsigned char c) { return short_escape(c) != 0 ? 2 : 6; }

char* write_escape(char* at, unsigned char c) {
  *at++ = '\\';
  if (const char letter = short_escape(c)) {
    *at++ = letter;
    return at;
  }
  *at++ = 'u';
  *at++ = '0';
  *at++ = '0';
  *at++ = kHexDigits[c >> 4];
  *at++ = kHexDigits[c & 0x0f];
  return at;
}

void append_escape(std::string& out, unsigned char c) {
  char escape[6];
  out.append(escape, static_cast<std::size_t>(write_escape(escape, c) - escape));
}

// Whether a word holds a byte that must be escaped: a control, '"' or '\\'. Bitwise, so a
// word of ordinary text costs no branch.
bool any_escaped_byte(std::uint64_t word) {
  return (bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\')) != 0;
}

bool is_escaped_byte(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The index of the first byte at or after `from` that must be escaped, or the text's size.
std::size_t next_escaped_byte(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (text.size() - i >= 8 && !any_escaped_byte(load_word(text.data() + i))) i += 8;
  // The last few bytes as one word too: the text's last eight, some of them looked at already.
  if (i < text.size() && text.size() - i < 8 && text.size() >= 8 &&
      !any_escaped_byte(load_word(text.data() + text.size() - 8))) {
    return text.size();
  }
  for (; i < text.size(); ++i) {
    if (is_escaped_byte(static_cast<unsigned char>(text[i]))) return i;
  }
  return text.size();
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.size() - i >= 8) {
      const std::uint64_t word = load_word(text.data() + i);
      if (!any_high_bit(word) && !any_escaped_byte(word)) {
        i += 7;
        continue;
      }
    }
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
    if (!is_escaped_byte(c)) continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    append_escape(out, c);
  }
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

std::size_t valid_json_string_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (std::size_t i = next_escaped_byte(text, 0); i < text.size();
       i = next_escaped_byte(text, i + 1)) {
    size += escape_size(static_cast<unsigned char>(text[i])) - 1;
  }
  return size;
}

char* write_valid_json_string(char* at, std::string_view text, std::size_t size) {
  *at++ = '"';
  std::size_t plain_from = 0;
  if (size == text.size() + 2) {
    // Nothing to escape.
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at += text.size();
    *at++ = '"';
    return at;
  }
  for (std::size_t i = next_escaped_byte(text, 0); i <= text.size();
       i = next_escaped_byte(text, i + 1)) {
    if (i > plain_from) std::memcpy(at, text.data() + plain_from, i - plain_from);
    at += i - plain_from;
    if (i == text.size()) break;
    at = write_escape(at, static_cast<unsigned char>(text[i]));
    plain_from = i + 1;
  }
  *at++ = '"';
  return at;
}

}  // namespace zk
