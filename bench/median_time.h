// The benchmarks' one way of timing: run a step several times and take the median wall time; a
// floor takes the best, as the load of a shared machine can only raise it.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace zk::bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class F>
double seconds_of(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
double median_seconds(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(seconds_of(f));
  return median(std::move(times));
}

template <class F>
double median_ms(int runs, F&& f) {
  return median_seconds(runs, std::forward<F>(f)) * 1000.0;
}

template <class F>
double best_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(seconds_of(f) * 1000.0);
  return *std::min_element(times.begin(), times.end());
}

// A step beside its floor, run by turns so that both see the same load on a shared machine:
// the median of each, and the median of the ratios of the pairs.
struct BesideFloor {
  double ms = 0;
  double floor_ms = 0;
  double ratio = 0;
};

template <class F, class G>
BesideFloor median_beside_floor(int runs, F&& step, G&& floor) {
  std::vector<double> steps, floors, ratios;
  for (int i = 0; i < runs; ++i) {
    steps.push_back(seconds_of(step) * 1000.0);
    floors.push_back(seconds_of(floor) * 1000.0);
    ratios.push_back(steps.back() / floors.back());
  }
  return {median(steps), median(floors), median(ratios)};
}

}  // namespace zk::bench
