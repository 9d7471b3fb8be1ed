#include "format/json_string.h"

#include <array>
#include <cstring>

#include "common/byte_words.h"
#include "common/utf8.h"

namespace zk {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The escape of a byte that cannot stand in a JSON string as it is: a short escape where JSON
// has one, \u00xx for the other controls.
constexpr char short_escape(unsigned char c) {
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

// How many bytes longer each byte is once escaped: 1 for a short escape, 5 for \u00xx.
constexpr std::array<std::uint8_t, 256> make_escape_growth() {
  std::array<std::uint8_t, 256> growth{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_json_escaped(byte)) growth[c] = short_escape(byte) != 0 ? 1 : 5;
  }
  return growth;
}
constexpr std::array<std::uint8_t, 256> kEscapeGrowth = make_escape_growth();

char* write_byte(char* at, unsigned char c) {
  if (is_json_escaped(c)) return write_escape(at, c);
  *at = static_cast<char>(c);
  return at + 1;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.size() - i >= 8) {
      const std::uint64_t word = load_word(text.data() + i);
      if (!any_high_bit(word) && !any_json_escaped(word)) {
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
    if (!is_json_escaped(c)) continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    append_escape(out, c);
  }
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

// Both go a word at a time over runs with nothing to escape and byte by byte through a word
// that holds an escape, in one pass.
std::size_t valid_json_string_size(std::string_view text) {
  const char* bytes = text.data();
  const std::size_t n = text.size();
  std::size_t size = n + 2;
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    if (!any_json_escaped(load_word(bytes + i))) continue;
    for (std::size_t k = i; k < i + 8; ++k)
      size += kEscapeGrowth[static_cast<unsigned char>(bytes[k])];
  }
  for (; i < n; ++i) size += kEscapeGrowth[static_cast<unsigned char>(bytes[i])];
  return size;
}

char* write_valid_json_string(char* at, std::string_view text, std::size_t size) {
  *at++ = '"';
  const char* bytes = text.data();
  const std::size_t n = text.size();
  if (size == n + 2) {
    // Nothing to escape.
    if (n != 0) std::memcpy(at, bytes, n);
    at += n;
    *at++ = '"';
    return at;
  }
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    if (!any_json_escaped(load_word(bytes + i))) {
      std::memcpy(at, bytes + i, 8);
      at += 8;
      continue;
    }
    for (std::size_t k = i; k < i + 8; ++k)
      at = write_byte(at, static_cast<unsigned char>(bytes[k]));
  }
  for (; i < n; ++i) at = write_byte(at, static_cast<unsigned char>(bytes[i]));
  *at++ = '"';
  return at;
}

}  // namespace zk
