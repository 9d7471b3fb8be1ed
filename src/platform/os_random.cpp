#include "platform/os_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/hex.h"
#include "common/os_error.h"

namespace zk::platform {

Status fill_os_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom returns at most 32 MiB per call, and may be interrupted before the pool is
    // ready; loop until every byte is set.
    ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      return fail(os_error_text(code));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace zk::platform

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
  return to_hex(raw);
}

}  // namespace zk
