#include "vault/random.h"

#include <cstdio>
#include <cstdlib>

#include "platform/os_random.h"

namespace zk {

Bytes random_bytes(std::size_t n) {
  Bytes out(n);
  if (auto filled = platform::fill_os_random(out); !filled) {
    // Key material from a broken source would be worse than stopping.
    std::fprintf(stderr, "Error: %s\n", filled.error().c_str());
    std::abort();
  }
  return out;
}

std::string uuid_v4_simple() {
  Bytes raw = random_bytes(16);
  raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0f) | 0x40);  // version 4
  raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

}  // namespace zk
