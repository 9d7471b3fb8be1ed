// Key vault timings: derive_key (median of several runs) and sealing / opening 100 MB.
// Compare with bench/vault.sh, which times the argon2 tool and `openssl speed` on this machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/median_time.h"
#include "platform/os_random.h"
#include "vault/password_key.h"
#include "vault/sealing.h"

namespace {}  // namespace

int main() {
  using namespace zk;
  const Bytes salt = random_bytes(16);
  double derive = zk::bench::median_seconds(11, [&] {
    if (!derive_key("correct horse battery staple", salt)) std::abort();
  });
  std::printf("derive_key (Argon2id m=19456 KiB t=2 p=1): median %.1f ms\n", derive * 1e3);

  constexpr std::size_t kSize = 100 * 1000 * 1000;
  const Bytes key = random_bytes(32);
  const Bytes plain = random_bytes(kSize);
  Bytes blob;
  double seal = zk::bench::median_seconds(5, [&] { blob = seal_bytes(key, plain).value(); });
  double open = zk::bench::median_seconds(5, [&] {
    if (!open_sealed(key, blob)) std::abort();
  });
  // Each call returns a fresh buffer; where page faults are dear, filling it dominates.
  double fresh = zk::bench::median_seconds(5, [&] {
    Bytes buffer(kSize + kSealedOverhead);
    if (buffer[kSize / 2] != 0) std::abort();
  });
  std::printf("  fresh 100 MB output buffer alone: median %.1f ms\n", fresh * 1e3);
  std::printf("seal_bytes 100 MB: median %.1f ms (%.0f MB/s)\n", seal * 1e3, kSize / seal / 1e6);
  std::printf("open_sealed 100 MB: median %.1f ms (%.0f MB/s)\n", open * 1e3, kSize / open / 1e6);
  return 0;
}
