// GROUPBY over 100,000 rows with 1,000 distinct keys and 3 value columns (SUM, then
// HSTACK(SUM, AVERAGE)), and PIVOTBY over the same rows with 100 row keys x 20 column keys, in ns
// per row, beside pandas' groupby and pivot_table on the same data (bench/grouping.py, started
// through scripts/py).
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
  uint64_t next(uint64_t limit) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return (x >> 33) % limit;
  }
};

// pandas' seconds per measure; empty when the interpreter or pandas cannot be started.
std::map<std::string, double> python_seconds() { return ::bench::python_measures("grouping.py"); }

}  // namespace

int main() {
  SheetCells cells;
  Draws d;
  for (uint32_t r = 1; r <= kCount; ++r) {
    cells.set_value(r, 1, Value::str(fmt::format("k{}", d.next(1000))));
    for (uint32_t c = 2; c <= 4; ++c) cells.set_value(r, c, Value::integer(static_cast<int64_t>(d.next(1000))));
    cells.set_value(r, 5, Value::str(fmt::format("r{}", d.next(100))));
    cells.set_value(r, 6, Value::integer(static_cast<int64_t>(d.next(20))));
  }
  const std::map<std::string, double> python = python_seconds();

  struct Measure {
    const char* formula;
    const char* python;  // the reference measure
  };
  const Measure measures[] = {
      {"=GROUPBY(A1:A100000, B1:D100000, SUM)", "groupby-sum"},
      {"=GROUPBY(A1:A100000, B1:D100000, HSTACK(SUM, AVERAGE))", "groupby-sum-mean"},
      {"=PIVOTBY(E1:E100000, F1:F100000, B1:B100000, SUM, 0)", "pivot-sum"},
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
    std::printf("%-58s %8.1f ms  %7.1f ns/row  (%zu values out)", m.formula, ms, ms * 1e6 / kCount, produced);
    const auto it = python.find(m.python);
    if (it != python.end()) {
      std::printf("   pandas %-16s %7.1f ms  %7.1f ns/row\n", m.python, it->second * 1e3, it->second * 1e9 / kCount);
    } else {
      std::printf("   pandas: could not be started through scripts/py\n");
    }
  }
  return 0;
}
