// Formatting numbers through a cached format code, next to snprintf("%.15g") on the same numbers.
//
// 1,000,000 amounts of mixed size (whole numbers and numbers with cents, some negative) go through
// each code, parsed once and held, into one reused text; the reference writes the same numbers with
// snprintf's %.15g. Each figure is the best of a few runs, in nanoseconds per number.
#include "bench_timing.h"
#include "types/number_format.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vorpane;

constexpr int kCount = 1'000'000;

std::vector<double> make_numbers() {
  std::vector<double> out;
  out.reserve(kCount);
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 17;
  };
  for (int i = 0; i < kCount; ++i) {
    const double cents = static_cast<double>(next() % 1'000'000'000) / 100.0;
    out.push_back(next() % 4 == 0 ? -cents : cents);
  }
  return out;
}

}  // namespace

int main() {
  const std::vector<double> numbers = make_numbers();
  size_t reference_bytes = 0;
  const double reference_ms = bench::best_of_runs_ms(5, [&] {
    reference_bytes = 0;
    char buffer[64];
    for (double x : numbers) reference_bytes += static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%.15g", x));
  });
  fmt::print("{:<28} {:6.1f} ns/number\n", "snprintf(\"%.15g\")", reference_ms * 1e6 / kCount);
  for (const char* code : {"General", "#,##0.00", "0.00%", "$#,##0.00;($#,##0.00)", "0.00E+00", "yyyy-mm-dd hh:mm"}) {
    auto parsed = parsed_number_format(code, FormatDialect::Worksheet);
    if (!parsed) {
      fmt::print("code {} does not read: {}\n", code, parsed.error());
      return 1;
    }
    const bool date = number_format_is_date(**parsed);
    size_t bytes = 0;
    bool failed = false;
    std::string out;
    const double ms = bench::best_of_runs_ms(5, [&] {
      bytes = 0;
      for (double x : numbers) {
        out.clear();
        // A date takes the magnitude scaled into the calendar: a negative serial has no date.
        const double shown = date ? (x < 0 ? -x : x) / 1000 : x;
        failed |= !append_formatted_number(out, **parsed, shown, DateSystem::Excel1900);
        bytes += out.size();
      }
    });
    if (failed || bytes == 0) {
      fmt::print("code {} failed\n", code);
      return 1;
    }
    fmt::print("{:<28} {:6.1f} ns/number, {:.2f} times the reference\n", code, ms * 1e6 / kCount, ms / reference_ms);
  }
  return 0;
}
