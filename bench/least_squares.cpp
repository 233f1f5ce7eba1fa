// The least-squares fit with statistics:
//  1. linest_fit over 1,000 observations of 200 x columns with statistics, which needs the
//     diagonal of the inverse of the 201×201 normal equations, beside the same fit without
//     statistics (the coefficients alone).
//  2. The diagonal by one elimination against all 201 unit vectors, beside 201 separate solves
//     of the same system, each against one unit vector.
#include "bench_timing.h"
#include "formula/functions/regression.h"

#include <cstdio>
#include <vector>

using namespace vorpane;

namespace {

constexpr int kRuns = 3;
constexpr size_t kRows = 1000;
constexpr size_t kCols = 200;

volatile double g_sink = 0;

// A fixed pseudo-random design: the same figures on every run and machine.
std::vector<double> design(size_t count, uint64_t seed) {
  std::vector<double> out(count);
  for (double& v : out) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    v = static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
  }
  return out;
}

}  // namespace

int main() {
  const std::vector<double> x = design(kRows * kCols, 7);
  const std::vector<double> y = design(kRows, 11);
  const double with_stats = bench::best_of_runs_ms(kRuns, [&] {
    auto r = linest_fit(y, x, kRows, kCols, true, true, false);
    g_sink = g_sink + (r ? 1.0 : 0.0);
  });
  const double bare = bench::best_of_runs_ms(kRuns, [&] {
    auto r = linest_fit(y, x, kRows, kCols, true, false, false);
    g_sink = g_sink + (r ? 1.0 : 0.0);
  });
  std::printf("%-58s %9.2f ms\n", "linest_fit 1000x200 with statistics", with_stats);
  std::printf("%-58s %9.2f ms\n", "  reference: the same fit without statistics", bare);

  const size_t p = kCols + 1;
  const std::vector<double> a = design(p * p, 13);
  std::vector<double> spd(p * p, 0.0);  // AᵀA + I: well conditioned, as normal equations are
  for (size_t i = 0; i < p; ++i) {
    for (size_t j = 0; j < p; ++j) {
      double s = i == j ? 1.0 : 0.0;
      for (size_t l = 0; l < p; ++l) s += a[l * p + i] * a[l * p + j];
      spd[i * p + j] = s;
    }
  }
  std::vector<double> units(p * p, 0.0);
  for (size_t q = 0; q < p; ++q) units[q * p + q] = 1;
  const double together = bench::best_of_runs_ms(kRuns, [&] {
    auto r = solve_linear_system(spd, units, p, p);
    g_sink = g_sink + (r ? (*r)[0] : 0.0);
  });
  const double apart = bench::best_of_runs_ms(kRuns, [&] {
    for (size_t q = 0; q < p; ++q) {
      std::vector<double> e(p, 0.0);
      e[q] = 1;
      auto r = solve_linear_system(spd, e, p);
      g_sink = g_sink + (r ? (*r)[q] : 0.0);
    }
  });
  std::printf("%-58s %9.2f ms\n", "inverse diagonal 201x201, one elimination", together);
  std::printf("%-58s %9.2f ms\n", "  reference: 201 separate solves", apart);
  return 0;
}
