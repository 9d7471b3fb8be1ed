#include "store/whitespace.h"

#include <cstdint>
#include <optional>

namespace zk {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence starting at `at`. A malformed sequence only has to be recognised as
// "not white space", so surrogates and values above U+10FFFF need no check of their own.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
  const auto first = static_cast<std::uint8_t>(text[at]);
  if (first < 0x80) return Decoded{first, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2;
    code_point = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3;
    code_point = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4;
    code_point = first & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<std::uint8_t>(text[at + k]);
    if (!is_continuation(byte)) return std::nullopt;
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  // An overlong form of a space is not a space.
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kShortest[length]) return std::nullopt;
  return Decoded{code_point, length};
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decode_at(text, begin);
    if (!decoded || !is_unicode_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last sequence (at most three continuation bytes).
    std::size_t lead = end - 1;
    while (lead > begin && end - lead < 4 &&
           is_continuation(static_cast<std::uint8_t>(text[lead]))) {
      --lead;
    }
    auto decoded = decode_at(text, lead);
    if (!decoded || lead + decoded->length != end || !is_unicode_white_space(decoded->code_point)) {
      break;
    }
    end = lead;
  }
  return text.substr(begin, end - begin);
}

}  // namespace zk
