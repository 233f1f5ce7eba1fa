// Conditional aggregation over a 100,000-row sheet (A: "k{r mod 100}", B: r mod 1000, C: r * 0.5):
// 1,000 =SUMIFS(C1:C100000, A1:A100000, "k{n}", B1:B100000, ">500") and 1,000
// =COUNTIFS(A1:A100000, "k{n}", B1:B100000, "<250") for n = 0 … 999, and =SUM, =AVERAGE, =MAX over
// the 100,000 cells, in ns per cell scanned, each beside a plain loop over the same values held in
// std::vectors doing the same tests and sums. bench/conditional_aggregates.py times the same masks
// and sums in pandas.
#include "bench_timing.h"
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "workbook/sheet_cells.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vorpane;

namespace {

// Fills a sheet and three vectors with the same columns, then measures the formula engine on the
// sheet against hand-written loops on the vectors. The formulas are parsed before any clock
// starts, so the timings cover evaluation alone. Each conditional batch is first run once on both
// sides and the totals compared; a mismatch ends the program before anything is timed. The engine
// batches and the loops add their totals to one shared sink, which keeps the work from being
// optimised away.
constexpr uint32_t kRows = 100'000;
constexpr int kFormulas = 1000;
constexpr int kRuns = 3;

// Volatile, so each read and write must really happen and the sums that feed it cannot be dropped
// as unused.
volatile double g_sink = 0;

// Milliseconds times 1e6 gives nanoseconds: 300 ms over 3e8 cells is 1 ns per cell. The last
// column is engine time over loop time, so above 1 the engine is slower.
void report(const char* what, double ms, double cells, double reference_ms) {
  std::printf("%-44s %9.1f ms  %6.2f ns/cell   plain loop %8.1f ms  %6.2f ns/cell   %5.2fx\n", what, ms,
              ms * 1e6 / cells, reference_ms, reference_ms * 1e6 / cells, ms / reference_ms);
}

}  // namespace

int main() {
  SheetCells cells;
  std::vector<std::string> a(kRows);
  std::vector<int64_t> b(kRows);
  std::vector<double> c(kRows);
  for (uint32_t r = 1; r <= kRows; ++r) {
    a[r - 1] = fmt::format("k{}", r % 100);
    b[r - 1] = r % 1000;
    c[r - 1] = r * 0.5;
    cells.set_value(r, 1, Value::str(a[r - 1]));
    cells.set_value(r, 2, Value::integer(b[r - 1]));
    cells.set_value(r, 3, Value::number(c[r - 1]));
  }

  std::vector<FormulaExpr> sumifs;
  std::vector<FormulaExpr> countifs;
  for (int n = 0; n < kFormulas; ++n) {
    // Column A holds only k0 to k99, so formulas with n of 100 or more match no row but still have
    // to be answered. For n = 7, B passes at 507, 607, 707, 807 and 907, which makes 500 matching
    // rows.
    sumifs.push_back(*formula_parse_expr(fmt::format(
        "=SUMIFS(C1:C100000, A1:A100000, \"k{}\", B1:B100000, \">500\")", n)));
    countifs.push_back(*formula_parse_expr(fmt::format("=COUNTIFS(A1:A100000, \"k{}\", B1:B100000, \"<250\")", n)));
  }
  auto run_all = [&](const std::vector<FormulaExpr>& exprs) {
    double total = 0;
    for (const FormulaExpr& e : exprs) {
      auto v = eval_formula_expr(e, cells);
      if (!v) {
        std::fprintf(stderr, "%s\n", v.error().c_str());
        std::abort();
      }
      total += v->is_integer() ? static_cast<double>(v->as_integer()) : v->as_float();
    }
    g_sink = g_sink + total;
    return total;
  };

  // The plain loops compute the same answers, which are checked against the engine's.
  auto plain_sumifs = [&] {
    double total = 0;
    for (int n = 0; n < kFormulas; ++n) {
      const std::string key = fmt::format("k{}", n);
      double sum = 0;
      for (uint32_t i = 0; i < kRows; ++i) {
        // The size test must precede std::equal, which reads as many characters from key as a[i]
        // has. Without it "k1" would also match "k10".
        if (b[i] > 500 && a[i].size() == key.size() && std::equal(a[i].begin(), a[i].end(), key.begin())) sum += c[i];
      }
      total += sum;
    }
    g_sink = g_sink + total;
    return total;
  };
  auto plain_countifs = [&] {
    double total = 0;
    for (int n = 0; n < kFormulas; ++n) {
      const std::string key = fmt::format("k{}", n);
      int64_t count = 0;
      for (uint32_t i = 0; i < kRows; ++i) count += (b[i] < 250 && a[i] == key) ? 1 : 0;
      total += static_cast<double>(count);
    }
    g_sink = g_sink + total;
    return total;
  };
  // Exact comparison of doubles works here because every term is a multiple of 0.5 and the totals
  // stay far below 2^53, so the order of addition cannot change them.
  if (run_all(sumifs) != plain_sumifs() || run_all(countifs) != plain_countifs()) {
    std::fprintf(stderr, "engine and plain loop disagree\n");
    return 1;
  }

  const double sumifs_ms = bench::best_of_runs_ms(kRuns, [&] { run_all(sumifs); });
  const double sumifs_ref = bench::best_of_runs_ms(kRuns, [&] { plain_sumifs(); });
  report("1,000 SUMIFS (3 columns scanned)", sumifs_ms, 3.0 * kRows * kFormulas, sumifs_ref);
  const double countifs_ms = bench::best_of_runs_ms(kRuns, [&] { run_all(countifs); });
  const double countifs_ref = bench::best_of_runs_ms(kRuns, [&] { plain_countifs(); });
  report("1,000 COUNTIFS (2 columns scanned)", countifs_ms, 2.0 * kRows * kFormulas, countifs_ref);

  const std::vector<FormulaExpr> folds = {*formula_parse_expr("=SUM(C1:C100000)"),
                                          *formula_parse_expr("=AVERAGE(C1:C100000)"),
                                          *formula_parse_expr("=MAX(C1:C100000)")};
  constexpr int kFoldRepeats = 100;
  const double folds_ms = bench::best_of_runs_ms(kRuns, [&] {
    for (int i = 0; i < kFoldRepeats; ++i) run_all(folds);
  });
  // One pass yields the sum for both SUM and AVERAGE, and a second finds the maximum, which starts
  // from c[0] and so needs a non-empty column.
  const double folds_ref = bench::best_of_runs_ms(kRuns, [&] {
    for (int i = 0; i < kFoldRepeats; ++i) {
      double sum = 0;
      double max = c[0];
      for (double x : c) sum += x;
      for (double x : c) max = std::max(max, x);
      g_sink = g_sink + sum + sum / kRows + max;
    }
  });
  report("SUM, AVERAGE, MAX over 100,000 cells (x100)", folds_ms, 3.0 * kRows * kFoldRepeats, folds_ref);
  return 0;
}
