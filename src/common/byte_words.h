// Eight bytes at a time: the tests the text scanners use to pass over runs of ordinary bytes
// without looking at each one.
#pragma once

#include <cstdint>
#include <cstring>

namespace zk {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of each byte of the word below `limit` (at most 0x80) is set in the result, and
// others may be above a byte that is: nonzero exactly when some byte is below.
inline std::uint64_t bytes_below(std::uint64_t word, unsigned limit) {
  return (word - kEachByte * limit) & ~word & kHighBits;
}

// The same for the bytes equal to `value`.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char value) {
  return bytes_below(word ^ (kEachByte * value), 1);
}

inline bool any_high_bit(std::uint64_t word) { return (word & kHighBits) != 0; }

// Whether a byte cannot stand in a JSON string as it is: a control, '"' or '\\'.
constexpr bool is_json_escaped(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether a word holds such a byte. Bitwise, so a word of ordinary text costs no branch.
inline bool any_json_escaped(std::uint64_t word) {
  return (bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\')) != 0;
}

}  // namespace zk
