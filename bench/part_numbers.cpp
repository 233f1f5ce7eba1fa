// Reading the numbers of cell values, class by class, next to the general correctly rounded reading.
//
// Each class holds 1,000,000 texts the way writers give them: whole numbers, short decimals (12.5,
// 0.25), doubles with 17 significant digits, and numbers with an exponent. The figure is the cell
// reading the worksheet parsers use (parse_part_plain_number, then parse_part_float for what it
// leaves), against part_number_value of parse_float_strict on the same texts; each the best of a few
// runs, in nanoseconds per number. The cell reading should stay well below the general one.
#include "bench_timing.h"
#include "reader/part_numbers.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vorpane;

constexpr int kCount = 1'000'000;
constexpr uint64_t kPowers[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000};

struct NumberClass {
  const char* name;
  std::vector<std::string> texts;
};

std::vector<NumberClass> make_classes() {
  std::vector<NumberClass> classes = {{"whole", {}}, {"short decimal", {}}, {"17 digits", {}}, {"exponent", {}}};
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 17;
  };
  char buffer[64];
  for (int i = 0; i < kCount; ++i) {
    // Of mixed lengths, as a column of amounts or counts has them.
    classes[0].texts.push_back(std::to_string(next() % kPowers[1 + next() % 7]));
    classes[1].texts.push_back(fmt::format("{}.{}", next() % kPowers[1 + next() % 5], 1 + next() % 99));
    const double x = static_cast<double>(next() % (uint64_t{1} << 40)) / static_cast<double>(uint64_t{1} << 20);
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    classes[2].texts.emplace_back(buffer);
    classes[3].texts.push_back(fmt::format("{}.{}E{}{}", 1 + next() % 9, next() % 1000, next() % 2 == 0 ? "-" : "",
                                           next() % 20));
  }
  return classes;
}

}  // namespace

int main() {
  const std::vector<NumberClass> classes = make_classes();
  for (const NumberClass& c : classes) {
    double sum_cell = 0;
    const double cell_ms = bench::best_of_runs_ms(5, [&] {
      sum_cell = 0;
      for (const std::string& text : c.texts) {
        Value v;
        if (!parse_part_plain_number(text, v)) {
          const std::optional<double> x = parse_part_float(text);
          if (x) v = part_number_value(*x);
        }
        sum_cell += v.is_float() ? v.as_float() : static_cast<double>(v.as_integer());
      }
    });
    double sum_general = 0;
    const double general_ms = bench::best_of_runs_ms(5, [&] {
      sum_general = 0;
      for (const std::string& text : c.texts) {
        const std::optional<double> x = parse_float_strict(text);
        const Value v = x ? part_number_value(*x) : Value();
        sum_general += v.is_float() ? v.as_float() : static_cast<double>(v.as_integer());
      }
    });
    if (sum_cell != sum_general) {
      fmt::print("unexpected result for {}: {} against {}\n", c.name, sum_cell, sum_general);
      return 1;
    }
    fmt::print("{:<14} cell reading {:5.1f} ns/number, general reading {:5.1f} ns/number, ratio {:.2f}\n", c.name,
               cell_ms * 1e6 / kCount, general_ms * 1e6 / kCount, cell_ms / general_ms);
  }
  return 0;
}
