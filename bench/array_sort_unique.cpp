// SORT, SORTBY and UNIQUE over 100,000 values in one column (even rows the integers, odd rows the
// texts "t{n}", n below 50,000 from one generator) and over a 100,000 x 3 range of (integer, text,
// integer) rows, in ns per value, beside Python 3.14's sorted and dict.fromkeys over the same data
// (bench/array_sort_unique.py, started through scripts/py).
#include "bench_support.h"
#include "bench_timing.h"
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "workbook/sheet_cells.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace vorpane;

namespace {

constexpr uint32_t kCount = 100'000;
constexpr int kRuns = 3;

struct Draws {
  uint64_t x = 1;
  uint64_t next() {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return (x >> 33) % 50'000;
  }
};

// Python's seconds per measure; empty when the interpreter cannot be started.
std::map<std::string, double> python_seconds() { return ::bench::python_measures("array_sort_unique.py"); }

}  // namespace

int main() {
  SheetCells cells;
  Draws d;
  for (uint32_t r = 1; r <= kCount; ++r) {
    const uint64_t n = d.next();
    cells.set_value(r, 1, (r - 1) % 2 == 0 ? Value::integer(static_cast<int64_t>(n)) : Value::str(fmt::format("t{}", n)));
  }
  for (uint32_t r = 1; r <= kCount; ++r) {
    cells.set_value(r, 2, Value::integer(static_cast<int64_t>(d.next())));
    cells.set_value(r, 3, Value::str(fmt::format("t{}", d.next())));
    cells.set_value(r, 4, Value::integer(static_cast<int64_t>(d.next())));
  }
  const std::map<std::string, double> python = python_seconds();

  struct Measure {
    const char* formula;
    double values;
    const char* python;  // the reference measure
  };
  const Measure measures[] = {
      {"=SORT(A1:A100000)", kCount, "sorted-values"},
      {"=SORTBY(A1:A100000, A1:A100000)", kCount, "sorted-values"},
      {"=UNIQUE(A1:A100000)", kCount, "fromkeys-values"},
      {"=SORT(B1:D100000)", 3.0 * kCount, "sorted-rows"},
      {"=SORTBY(B1:D100000, B1:B100000)", 3.0 * kCount, "sorted-rows"},
      {"=UNIQUE(B1:D100000)", 3.0 * kCount, "fromkeys-rows"},
  };
  for (const Measure& m : measures) {
    const FormulaExpr expr = *formula_parse_expr(m.formula);
    size_t produced = 0;
    const double ms = vorpane::bench::best_of_runs_ms(kRuns, [&] {
      auto v = eval_formula_expr(expr, cells);
      if (!v || !v->is_array()) {
        std::fprintf(stderr, "%s: %s\n", m.formula, v ? "not an array" : v.error().c_str());
        std::exit(1);
      }
      produced = v->as_array().size();
    });
    std::printf("%-34s %8.1f ms  %7.1f ns/value  (%zu values out)", m.formula, ms, ms * 1e6 / m.values, produced);
    const auto it = python.find(m.python);
    if (it != python.end()) {
      std::printf("   Python %-15s %7.1f ms  %7.1f ns/value\n", m.python, it->second * 1e3, it->second * 1e9 / m.values);
    } else {
      std::printf("   Python: could not be started through scripts/py\n");
    }
  }
  return 0;
}
