// Formula engine throughput: SUM over a column of a million numbers, and 100,000 formula cells of
// the form =A{n}*2+LEN(B{n}) parsed and evaluated one by one (the work of entering them), each in
// nanoseconds per cell next to a plain loop over the same numbers in a vector.
#include "bench_timing.h"
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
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

// Times the engine in stages over shared data: whole-column sums first, then parsing, evaluating
// and entering a column of formulas. The numbers in column A serve both the sums and the formulas,
// and the vector holds the same numbers for the reference loop. One list of formula texts feeds
// the parse timing and the VM entry, and the trees left by the parse timing are what the
// evaluation timing runs, so those steps must keep their order. Any failed parse, evaluation or
// write in a timed loop aborts.
constexpr int kRuns = 7;

template <class F>
double best_of_runs_ms(F&& f) {
  return bench::best_of_runs_ms(kRuns, f);
}

void report(const char* what, double ms, double cells) {
  std::printf("%-46s %9.2f ms  %8.1f ns/cell\n", what, ms, ms * 1e6 / cells);
}

}  // namespace

int main() {
  constexpr uint32_t kColumn = 1'000'000;
  SheetCells sheet;
  std::vector<double> plain;
  plain.reserve(kColumn);
  for (uint32_t r = 1; r <= kColumn; ++r) {
    sheet.set_value(r, 1, Value::number(r * 0.5));
    plain.push_back(r * 0.5);
  }

  // Volatile, so the compiler has to keep the loops whose totals are added to it.
  volatile double sink = 0;
  const double loop = best_of_runs_ms([&] {
    double total = 0;
    for (double x : plain) total += x;
    sink = sink + total;
  });
  report("reference: sum of a vector<double> (1M)", loop, kColumn);

  const FormulaExpr sum = *formula_parse_expr("=SUM(A1:A1000000)");
  const double sum_ms = best_of_runs_ms([&] {
    auto v = eval_formula_expr(sum, sheet);
    if (!v || !(v->is_integer() || v->is_float())) std::abort();
    sink = sink + 1;
  });
  report("=SUM(A1:A1000000)", sum_ms, kColumn);

  // The extra 0 leaves the sum unchanged, so the difference from the previous figure is the cost
  // of passing a second argument.
  const FormulaExpr sum_list = *formula_parse_expr("=SUM(A1:A1000000, 0)");
  const double list_ms = best_of_runs_ms([&] {
    auto v = eval_formula_expr(sum_list, sheet);
    if (!v || !(v->is_integer() || v->is_float())) std::abort();
    sink = sink + 1;
  });
  report("=SUM(A1:A1000000, 0) (two arguments)", list_ms, kColumn);

  constexpr uint32_t kFormulas = 100'000;
  // Column B is filled only after the sums are timed, so they run on a sheet with a single column.
  for (uint32_t r = 1; r <= kFormulas; ++r) sheet.set_value(r, 2, Value::str(fmt::format("text {}", r)));
  std::vector<std::string> texts;
  texts.reserve(kFormulas);
  for (uint32_t r = 1; r <= kFormulas; ++r) texts.push_back(fmt::format("=A{}*2+LEN(B{})", r, r));

  // Sized in advance so each run assigns by index. Later runs replace the trees of the run before,
  // and the last set stays for the evaluation below.
  std::vector<FormulaExpr> trees(kFormulas);
  const double parse_ms = best_of_runs_ms([&] {
    for (uint32_t i = 0; i < kFormulas; ++i) {
      auto e = formula_parse_expr(texts[i]);
      if (!e) std::abort();
      trees[i] = std::move(*e);
    }
  });
  report("parse =A{n}*2+LEN(B{n}) (100k)", parse_ms, kFormulas);

  const double eval_ms = best_of_runs_ms([&] {
    double total = 0;
    for (uint32_t i = 0; i < kFormulas; ++i) {
      auto v = eval_formula_expr(trees[i], sheet);
      if (!v) std::abort();
      // Row 1 gives 0.5*2 + LEN("text 1") = 1 + 6 = 7. The result may be held as an integer or a
      // float, so both are accepted.
      total += v->is_integer() ? static_cast<double>(v->as_integer()) : v->as_float();
    }
    sink = sink + total;
  });
  report("evaluate =A{n}*2+LEN(B{n}) (100k)", eval_ms, kFormulas);
  // Adds the two best times, which may come from different runs.
  report("parse + evaluate, per formula cell", parse_ms + eval_ms, kFormulas);

  // The same cells entered through the VM's formula write (undo point, records, parse cache).
  VmState state = new_vm_state();
  // Here column A holds r itself, not r * 0.5 as in the sheet above.
  std::vector<std::vector<Value>> rows;
  rows.reserve(kFormulas);
  for (uint32_t r = 1; r <= kFormulas; ++r) rows.push_back({Value::integer(r), Value::str(fmt::format("text {}", r))});
  if (!write_value_block(state, "sheet1", 1, 1, std::move(rows))) std::abort();
  // The clock starts after the inputs are written. There is a single run because a second pass
  // would overwrite existing formulas instead of filling empty cells.
  auto start = std::chrono::steady_clock::now();
  for (uint32_t r = 1; r <= kFormulas; ++r) {
    if (!set_active_cell_formula(state, r, 3, texts[r - 1])) std::abort();
  }
  const double vm_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  report("set_active_cell_formula, 100k cells (one run)", vm_ms, kFormulas);
  return 0;
}
