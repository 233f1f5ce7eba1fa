// The evaluator's own functions, each next to a reference measured in the same run:
//  1. =MAKEARRAY(1000000, 1, LAMBDA(r, c, r*2+c)), ns per LAMBDA application, beside 1,000,000
//     evaluations of the same body as a plain formula over cells (=A1*2+B1).
//  2. criterion_matches over 1,000,000 cells for ">=5" and for "a*b?c", ns per test, beside reading
//     the same cells with eval_arg_values.
//  3. 100,000 cells =IF(A{n}>0, A{n}*2, 0) recalculated, ns per formula, beside 100,000 cells
//     =A{n}*2.
//  4. 100,000 cells =NORM.S.DIST(A{n},TRUE) recalculated, ns per formula, beside the same
//     reference: the cost of a distribution function at full precision.
#include "bench_timing.h"
#include "formula/arg_collect.h"
#include "formula/criteria.h"
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/sheet_cells.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vorpane;

namespace {

// Measures evaluator functions in two ways: directly on a SheetCells, and through a VmState whose
// formulas are recalculated after their inputs change. Each part prints its reference in the same
// format as the measured case, and all but the criteria part add a ratio. The direct parts check
// the size or hit count of their results and abort on a mismatch. The three column recalculations
// share one routine, and the first of them supplies the divisor for the ratios of the other two.
constexpr int kRuns = 5;

using bench::elapsed_ms;

template <class F>
double best_of_runs_ms(F&& f) {
  return bench::best_of_runs_ms(kRuns, f);
}

void report(const char* what, double ms, double count, const char* unit) {
  std::printf("%-58s %9.2f ms  %8.1f ns/%s\n", what, ms, ms * 1e6 / count, unit);
}

volatile double g_sink = 0;

// The reference evaluates the same arithmetic on fixed cells, 7*2+1 = 15 each time, while
// MAKEARRAY passes a new row number to every application. Both formulas are parsed outside the
// timed code.
void bench_makearray() {
  constexpr uint32_t kCount = 1'000'000;
  const FormulaExpr make = *formula_parse_expr("=MAKEARRAY(1000000, 1, LAMBDA(r, c, r*2+c))");
  const double make_ms = best_of_runs_ms([&] {
    // The formula reads no cells, so an empty sheet is enough. The size check confirms that all
    // 1,000,000 elements were produced.
    auto v = eval_formula_expr(make, SheetCells());
    if (!v || !v->is_array() || v->as_array().size() != kCount) std::abort();
    g_sink = g_sink + 1;
  });
  SheetCells cells;
  cells.set_value(1, 1, Value::integer(7));
  cells.set_value(1, 2, Value::integer(1));
  const FormulaExpr body = *formula_parse_expr("=A1*2+B1");
  const double body_ms = best_of_runs_ms([&] {
    int64_t total = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
      auto v = eval_formula_expr(body, cells);
      if (!v) std::abort();
      total += v->as_integer();
    }
    g_sink = g_sink + static_cast<double>(total);
  });
  report("reference: =A1*2+B1 evaluated 1,000,000 times", body_ms, kCount, "eval");
  report("=MAKEARRAY(1000000, 1, LAMBDA(r, c, r*2+c))", make_ms, kCount, "application");
  std::printf("%-58s %9.2fx\n", "  ratio to the plain formula", make_ms / body_ms);
}

void bench_criteria() {
  constexpr uint32_t kCells = 1'000'000;
  SheetCells cells;
  for (uint32_t r = 1; r <= kCells; ++r) {
    cells.set_value(r, 1, Value::integer(r % 10));
    // Every third row gets a text such as "a3bxc", where * takes "3" and ? takes "x". The other
    // rows start with "item" and cannot match a pattern that starts with a.
    cells.set_value(r, 2, Value::str(r % 3 == 0 ? fmt::format("a{}bxc", r % 100) : fmt::format("item {}", r)));
  }
  const FormulaExpr numbers = *formula_parse_expr("=A1:A1000000");
  const FormulaExpr texts = *formula_parse_expr("=B1:B1000000");
  const double read_ms = best_of_runs_ms([&] {
    auto v = eval_arg_values(numbers, cells);
    if (!v || v->size() != kCells) std::abort();
    g_sink = g_sink + 1;
  });
  report("reference: eval_arg_values of A1:A1000000", read_ms, kCells, "cell");
  const auto time_matches = [&](const FormulaExpr& column, const char* criterion_text, const char* label) {
    // The values are read and the criterion parsed once, ahead of the clock, so the figure covers
    // the matching alone.
    const std::vector<Value> values = *eval_arg_values(column, cells);
    const Criterion criterion = parse_criterion(Value::str(criterion_text));
    size_t hits = 0;
    const double ms = best_of_runs_ms([&] {
      // Reset in each run, so the count returned is that of one run and not the sum of all five.
      hits = 0;
      for (const Value& v : values) hits += criterion_matches(v, criterion) ? 1 : 0;
      g_sink = g_sink + static_cast<double>(hits);
    });
    report(label, ms, kCells, "test");
    return hits;
  };
  // The last digits 0 to 9 are equally frequent and five of them are at least 5, which gives
  // 500,000 hits. For the texts, integer division gives 333,333, the number of multiples of 3 up
  // to 1,000,000.
  if (time_matches(numbers, ">=5", "criterion_matches \">=5\" over 1,000,000 numbers") != kCells / 2) std::abort();
  if (time_matches(texts, "a*b?c", "criterion_matches \"a*b?c\" over 1,000,000 texts") != kCells / 3) std::abort();
}

// Recalculates `formula(n)` in C1:C100000 over A1:A100000, every formula dirty on each run.
double recalc_column(const char* label, std::string (*formula)(uint32_t)) {
  constexpr uint32_t kRows = 100'000;
  VmState state = new_vm_state();
  // Offset 0 gives inputs from -3 to 3, so an IF on A{n}>0 takes both branches. Each later offset
  // shifts the range up by one, and from offset 4 on every input is positive.
  const auto write_inputs = [&](int64_t offset) {
    std::vector<std::vector<Value>> rows;
    rows.reserve(kRows);
    for (uint32_t r = 1; r <= kRows; ++r) rows.push_back({Value::integer(static_cast<int64_t>(r % 7) - 3 + offset)});
    if (!write_value_block(state, "sheet1", 1, 1, std::move(rows))) std::abort();
  };
  write_inputs(0);
  for (uint32_t r = 1; r <= kRows; ++r) {
    // Formulas go to the active sheet and inputs to "sheet1", so the two must be the same sheet
    // for the formulas to read these inputs.
    if (!set_active_cell_formula(state, r, 3, formula(r))) std::abort();
  }
  // Calculates the newly entered formulas once, so that this first pass stays out of the timed
  // runs.
  if (!vm_recalculate(state)) std::abort();
  double best = 1e300;
  // The loop is written out because the inputs must be rewritten before every run without that
  // write being timed. Offsets start at 1 since 0 is already in the sheet.
  for (int run = 0; run < kRuns; ++run) {
    write_inputs(run + 1);  // every input changes, so every formula is recalculated
    auto start = std::chrono::steady_clock::now();
    if (!vm_recalculate(state)) std::abort();
    best = std::min(best, elapsed_ms(start));
  }
  report(label, best, kRows, "formula");
  return best;
}

}  // namespace

int main() {
  bench_makearray();
  bench_criteria();
  // The lambdas capture nothing, which lets them convert to the plain function pointer that
  // recalc_column takes.
  const double plain = recalc_column("reference: 100,000 cells =A{n}*2 recalculated",
                                     [](uint32_t n) { return fmt::format("=A{}*2", n); });
  const double with_if = recalc_column("100,000 cells =IF(A{n}>0, A{n}*2, 0) recalculated",
                                       [](uint32_t n) { return fmt::format("=IF(A{}>0, A{}*2, 0)", n, n); });
  std::printf("%-58s %9.2fx\n", "  ratio to =A{n}*2", with_if / plain);
  const double normal = recalc_column("100,000 cells =NORM.S.DIST(A{n},TRUE) recalculated",
                                      [](uint32_t n) { return fmt::format("=NORM.S.DIST(A{},TRUE)", n); });
  std::printf("%-58s %9.2fx\n", "  ratio to =A{n}*2", normal / plain);
  return 0;
}
