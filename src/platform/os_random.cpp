#include "platform/os_random.h"

#include <sys/random.h>

#include <cerrno>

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
