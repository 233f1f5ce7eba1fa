// Timing shared by the benchmarks: the best wall-clock time of several runs, in milliseconds.
#pragma once

#include <algorithm>
#include <chrono>

namespace vorpane::bench {

inline double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
double best_of_runs_ms(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, elapsed_ms(start));
  }
  return best;
}

}  // namespace vorpane::bench
