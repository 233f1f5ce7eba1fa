// Timing shared by the benchmarks that print a best-of-several figure.
#pragma once

#include <algorithm>
#include <chrono>

namespace vorpane::bench {

// The fastest of `runs` calls of f, in milliseconds.
template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

}  // namespace vorpane::bench
