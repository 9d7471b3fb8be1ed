// Key vault timings: derive_key (median of several runs) and sealing / opening 100 MB.
// Compare with bench/vault.sh, which times the argon2 tool and `openssl speed` on this machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "vault/password_key.h"
#include "vault/random.h"
#include "vault/sealed_blob.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double median_seconds(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  using namespace zk;
  const Bytes salt = random_bytes(16);
  double derive = median_seconds(11, [&] {
    if (!derive_key("correct horse battery staple", salt)) std::abort();
  });
  std::printf("derive_key (Argon2id m=19456 KiB t=2 p=1): median %.1f ms\n", derive * 1e3);

  constexpr std::size_t kSize = 100 * 1000 * 1000;
  const Bytes key = random_bytes(32);
  const Bytes plain = random_bytes(kSize);
  Bytes blob;
  double seal = median_seconds(5, [&] { blob = seal_bytes(key, plain).value(); });
  double open = median_seconds(5, [&] {
    if (!open_sealed(key, blob)) std::abort();
  });
  // Each call returns a fresh buffer; where page faults are dear, filling it dominates.
  double fresh = median_seconds(5, [&] {
    Bytes buffer(kSize + kSealedOverhead);
    if (buffer[kSize / 2] != 0) std::abort();
  });
  std::printf("  fresh 100 MB output buffer alone: median %.1f ms\n", fresh * 1e3);
  std::printf("seal_bytes 100 MB: median %.1f ms (%.0f MB/s)\n", seal * 1e3, kSize / seal / 1e6);
  std::printf("open_sealed 100 MB: median %.1f ms (%.0f MB/s)\n", open * 1e3, kSize / open / 1e6);
  return 0;
}
