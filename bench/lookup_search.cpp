// Lookups over a 100,000-row table (A: the distinct integers 1 … 100,000 in a scattered order,
// B: "item{A}", C: A * 0.5): 1,000 formulas each of =XLOOKUP(key, A1:A100000, C1:C100000),
// =MATCH(key, A1:A100000, 0), =VLOOKUP(key, A1:C100000, 3, FALSE) and
// =XMATCH("item{key}", B1:B100000), the keys found at rows spread evenly over the column. Cells
// examined are the rows an exact front-to-back search has to look at (the match's position); the
// time per examined cell stands beside a plain linear scan over the same values in a std::vector.
// bench/lookup_search.py times Python's list.index on the same data.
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

constexpr uint32_t kRows = 100'000;
constexpr uint32_t kStride = 38'461;  // coprime to kRows, so the keys are a permutation
constexpr int kFormulas = 1000;
constexpr int kRuns = 3;

volatile double g_sink = 0;

int64_t key_at_row(uint32_t row) { return static_cast<int64_t>((uint64_t{row - 1} * kStride) % kRows) + 1; }

uint32_t probe_row(int i) { return static_cast<uint32_t>(i) * (kRows / kFormulas) + kRows / kFormulas / 2; }

void report(const char* what, double ms, double cells, double reference_ms) {
  std::printf("%-52s %8.1f ms  %6.2f ns/cell   plain scan %7.1f ms  %5.2f ns/cell   %5.2fx\n", what, ms,
              ms * 1e6 / cells, reference_ms, reference_ms * 1e6 / cells, ms / reference_ms);
}

}  // namespace

int main() {
  SheetCells cells;
  std::vector<int64_t> a(kRows);
  std::vector<std::string> b(kRows);
  std::vector<double> c(kRows);
  for (uint32_t r = 1; r <= kRows; ++r) {
    a[r - 1] = key_at_row(r);
    b[r - 1] = fmt::format("item{}", a[r - 1]);
    c[r - 1] = static_cast<double>(a[r - 1]) * 0.5;
    cells.set_value(r, 1, Value::integer(a[r - 1]));
    cells.set_value(r, 2, Value::str(b[r - 1]));
    cells.set_value(r, 3, Value::number(c[r - 1]));
  }

  double examined = 0;
  for (int i = 0; i < kFormulas; ++i) examined += probe_row(i);

  struct Family {
    const char* name;
    const char* pattern;  // {} is the key
    bool text_key;
    bool gives_c;  // the value from column C rather than a position
  };
  const Family families[] = {
      {"XLOOKUP(key, A1:A100000, C1:C100000)", "=XLOOKUP({}, A1:A100000, C1:C100000)", false, true},
      {"MATCH(key, A1:A100000, 0)", "=MATCH({}, A1:A100000, 0)", false, false},
      {"VLOOKUP(key, A1:C100000, 3, FALSE)", "=VLOOKUP({}, A1:C100000, 3, FALSE)", false, true},
      {"XMATCH(\"item{key}\", B1:B100000)", "=XMATCH(\"item{}\", B1:B100000)", true, false},
  };

  // The plain scans find the same rows; their answers are checked against the engine's.
  const auto plain_numbers = [&] {
    double total = 0;
    for (int i = 0; i < kFormulas; ++i) {
      const int64_t key = a[probe_row(i) - 1];
      const auto it = std::find(a.begin(), a.end(), key);
      total += static_cast<double>(it - a.begin() + 1);
    }
    g_sink = g_sink + total;
    return total;
  };
  const auto plain_texts = [&] {
    double total = 0;
    for (int i = 0; i < kFormulas; ++i) {
      const std::string& key = b[probe_row(i) - 1];
      const auto it = std::find(b.begin(), b.end(), key);
      total += static_cast<double>(it - b.begin() + 1);
    }
    g_sink = g_sink + total;
    return total;
  };
  double expected_positions = 0;
  double expected_c = 0;
  for (int i = 0; i < kFormulas; ++i) {
    expected_positions += probe_row(i);
    expected_c += c[probe_row(i) - 1];
  }
  if (plain_numbers() != expected_positions || plain_texts() != expected_positions) std::abort();
  const double plain_numbers_ms = bench::best_of_runs_ms(kRuns, plain_numbers);
  const double plain_texts_ms = bench::best_of_runs_ms(kRuns, plain_texts);

  for (const Family& f : families) {
    std::vector<FormulaExpr> exprs;
    for (int i = 0; i < kFormulas; ++i) {
      exprs.push_back(*formula_parse_expr(fmt::format(fmt::runtime(f.pattern), a[probe_row(i) - 1])));
    }
    const auto run_all = [&] {
      double total = 0;
      for (const FormulaExpr& e : exprs) {
        auto v = eval_formula_expr(e, cells);
        if (!v || !(v->is_integer() || v->is_float())) {
          std::fprintf(stderr, "%s: %s\n", f.name, v ? "not a number" : v.error().c_str());
          std::abort();
        }
        total += v->is_integer() ? static_cast<double>(v->as_integer()) : v->as_float();
      }
      g_sink = g_sink + total;
      return total;
    };
    if (run_all() != (f.gives_c ? expected_c : expected_positions)) std::abort();
    report(f.name, bench::best_of_runs_ms(kRuns, run_all), examined, f.text_key ? plain_texts_ms : plain_numbers_ms);
  }
  return 0;
}
