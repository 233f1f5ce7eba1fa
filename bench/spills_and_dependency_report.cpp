// Two whole-workbook formula passes beside their references, measured in the same run.
// 1. The recalculation of a sheet of 10,000 array formulas (=SEQUENCE(10,1,GR{n}), 100,000 cells
//    spilled in blocks that do not overlap), beside the recalculation of 100,000 plain formulas in
//    the cells those blocks cover; then one anchor's precedent written and the sheet recalculated
//    again (its block re-spilled), which costs what the block holds, not what the sheet holds.
// 2. The dependency report (precedents, diagnostics, cycle check, input and output candidates)
//    over 100,000 formulas =SUM(A{n}:B{n+10})+C{n} on two sheets, beside one parse of the texts.
#include "bench_timing.h"
#include "formula/dependency_report.h"
#include "formula/formula_parser.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/spill_recalc.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vorpane;

namespace {

constexpr int kRuns = 5;
constexpr uint32_t kArrayFormulas = 10'000;
constexpr uint32_t kSpillRows = 10;
constexpr uint32_t kReportFormulas = 100'000;

// 100 columns of 100 anchors each, every anchor 10 rows below the last, each starting its
// sequence at its own cell of column GR; or, `plain`, a scalar formula in every cell those
// blocks cover.
VmState array_sheet(bool plain = false) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at(s.workbook.active_sheet);
  for (uint32_t i = 0; i < kArrayFormulas; ++i) {
    const uint32_t row = 1 + (i % 100) * kSpillRows;
    const uint32_t col = 1 + i / 100;
    cells.set_value(i + 1, 200, Value::integer(i));
    if (!plain) {
      cells.set_formula(row, col, fmt::format("=SEQUENCE({}, 1, GR{})", kSpillRows, i + 1), Value());
      continue;
    }
    for (uint32_t k = 0; k < kSpillRows; ++k) cells.set_formula(row + k, col, fmt::format("=GR{}+{}", i + 1, k), Value());
  }
  return s;
}

template <class F>
double best_on_fresh_state(F&& run, bool plain = false) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    VmState s = array_sheet(plain);
    best = std::min(best, bench::best_of_runs_ms(1, [&] {
      if (auto r = run(s); !r) {
        std::fprintf(stderr, "failed: %s\n", r.error().c_str());
        std::exit(1);
      }
    }));
  }
  return best;
}

}  // namespace

int main() {
  const double plain = best_on_fresh_state([](VmState& s) { return vm_recalculate(s); }, true);
  const double spills = best_on_fresh_state([](VmState& s) { return vm_recalculate(s); });
  std::printf("%-64s %9.2f ms\n", "vm_recalculate, 100,000 plain formulas", plain);
  std::printf("%-64s %9.2f ms  (%.2fx)\n", "vm_recalculate, 10,000 =SEQUENCE(10), 100,000 cells spilled", spills,
              spills / plain);
  double edit = 1e300;
  {
    VmState s = array_sheet();
    if (!vm_recalculate(s)) std::exit(1);
    for (int i = 0; i < kRuns; ++i) {
      edit = std::min(edit, bench::best_of_runs_ms(1, [&] {
        if (!write_value_block(s, "sheet1", 5000, 200, {{Value::integer(i + 100)}}) || !vm_recalculate(s)) std::exit(1);
      }));
    }
  }
  std::printf("%-64s %9.3f ms  (%.4fx)\n", "one anchor's precedent written + recalculate (re-spill)", edit,
              edit / spills);

  PerSheet<SheetCells> sheets;
  std::vector<std::string> texts;
  texts.reserve(kReportFormulas);
  for (uint32_t i = 0; i < kReportFormulas; ++i) {
    const uint32_t n = i / 2 + 1;
    texts.push_back(fmt::format("=SUM(A{}:B{})+C{}", n, n + 10, n));
    sheets[i % 2 == 0 ? "sheet1" : "sheet2"].set_formula(n, 4, texts.back(), Value());
  }
  const double parse = bench::best_of_runs_ms(kRuns, [&] {
    size_t ok = 0;
    for (const std::string& t : texts) ok += formula_parse_expr(t).has_value() ? 1 : 0;
    if (ok != texts.size()) std::exit(1);
  });
  size_t entries = 0;
  const double report = bench::best_of_runs_ms(kRuns, [&] {
    const DependencyReport r = dependency_report(sheets).value();
    entries = r.dependencies.size() + r.input_candidates.size() + r.output_candidates.size();
  });
  std::printf("%-64s %9.2f ms\n", "one parse of 100,000 formula texts", parse);
  std::printf("%-64s %9.2f ms  (%.2fx, %zu entries)\n", "dependency report, all five entries", report,
              report / parse, entries);
  return 0;
}
