/*
 * Each byte indexes the sixteen-digit table twice, high half then low; reserving first avoids
 * regrowth.
 */
#include "common/hex.h"

namespace zk {

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

}  // namespace zk
