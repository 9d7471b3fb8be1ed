// The benchmarks' one way of timing: run a step several times and take the median wall time.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace zk::bench {

template <class F>
double median_seconds(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <class F>
double median_ms(int runs, F&& f) {
  return median_seconds(runs, std::forward<F>(f)) * 1000.0;
}

}  // namespace zk::bench
