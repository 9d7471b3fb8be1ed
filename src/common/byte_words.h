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

// Whether any byte of the word is below `limit` (at most 0x80).
inline bool any_byte_below(std::uint64_t word, unsigned limit) {
  return ((word - kEachByte * limit) & ~word & kHighBits) != 0;
}

inline bool any_byte_equal(std::uint64_t word, unsigned char value) {
  return any_byte_below(word ^ (kEachByte * value), 1);
}

inline bool any_high_bit(std::uint64_t word) { return (word & kHighBits) != 0; }

}  // namespace zk
