// Two whole-workbook formula passes beside their references, measured in the same run.
// 1. The recalculation with spills of a sheet of 10,000 array formulas (MAKEARRAY, 10 values
//    each, blocks that do not overlap), beside the plain recalculation of the same sheet.
// 2. The dependency report (precedents, diagnostics, cycle check, input and output candidates)
//    over 100,000 formulas =SUM(A{n}:B{n+10})+C{n} on two sheets, beside one parse of the texts.
#include "bench_timing.h"
#include "formula/dependency_report.h"
#include "formula/formula_parser.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/spill_recalc.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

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

// 100 columns of 100 anchors each, every anchor 10 rows below the last.
VmState array_sheet() {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at(s.workbook.active_sheet);
  const std::string text = fmt::format("=MAKEARRAY({}, 1, LAMBDA(r, c, r * c))", kSpillRows);
  for (uint32_t i = 0; i < kArrayFormulas; ++i) {
    cells.set_formula(1 + (i % 100) * kSpillRows, 1 + i / 100, text, Value());
  }
  return s;
}

template <class F>
double best_on_fresh_state(F&& run) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    VmState s = array_sheet();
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
  const double recalc = best_on_fresh_state([](VmState& s) { return vm_recalculate(s); });
  const double spills = best_on_fresh_state([](VmState& s) { return vm_recalculate_with_spills(s); });
  std::printf("%-64s %9.2f ms\n", "vm_recalculate, 10,000 MAKEARRAY formulas", recalc);
  std::printf("%-64s %9.2f ms  (%.2fx)\n", "vm_recalculate_with_spills, the same, 100,000 cells spilled", spills,
              spills / recalc);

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
    const DependencyReport r = dependency_report(sheets);
    entries = r.dependencies.size() + r.input_candidates.size() + r.output_candidates.size();
  });
  std::printf("%-64s %9.2f ms\n", "one parse of 100,000 formula texts", parse);
  std::printf("%-64s %9.2f ms  (%.2fx, %zu entries)\n", "dependency report, all five entries", report,
              report / parse, entries);
  return 0;
}
