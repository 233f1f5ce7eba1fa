// 10,000 formulas using structured references against a table of 50 columns and 100,000 data rows
// (current-row forms in most, a whole column and a column pair in a few), one full recalculation
// through vm_recalculate, beside the same formulas written as A1 references in the same run: with
// the sheet named (they take the same workbook-wide path) and without (the active-sheet path).
#include "bench_timing.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/tables.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vorpane;

namespace {

constexpr int kRuns = 3;
constexpr uint32_t kColumns = 50;
constexpr uint32_t kDataRows = 100'000;
constexpr uint32_t kFormulas = 10'000;
constexpr uint32_t kFormulaCol = kColumns + 2;

enum class Style { Structured, QualifiedA1, PlainA1 };

std::string formula_text(uint32_t i, uint32_t row, Style style) {
  const std::string last = std::to_string(kDataRows + 1);
  const char* sheet = style == Style::QualifiedA1 ? "Sheet1!" : "";
  if (i % 500 == 0) {
    return style == Style::Structured ? "=SUM(Sales[Qty])" : fmt::format("=SUM({}B2:B{})", sheet, last);
  }
  if (i % 500 == 1) {
    return style == Style::Structured ? "=SUM(Sales[[Qty]:[Price]])" : fmt::format("=SUM({}B2:C{})", sheet, last);
  }
  return style == Style::Structured ? "=Sales[@Qty]*2+Sales[[#This Row],[Price]]"
                                    : fmt::format("={0}B{1}*2+{0}C{1}", sheet, row);
}

VmState workbook(Style style) {
  VmState state = new_vm_state();
  SheetCells& cells = state.workbook.sheets.at("sheet1");
  std::vector<Value> header;
  for (uint32_t c = 1; c <= kColumns; ++c) {
    header.push_back(Value::str(c == 2 ? "Qty" : c == 3 ? "Price" : fmt::format("Col{}", c)));
  }
  cells.store_row(1, 1, header);
  std::vector<Value> row(kColumns);
  for (uint32_t r = 2; r <= kDataRows + 1; ++r) {
    for (uint32_t c = 0; c < kColumns; ++c) row[c] = Value::integer(r + c);
    cells.store_row(r, 1, row);
  }
  if (!create_table_on_sheet(state.workbook, "sheet1", CellRect{1, 1, kDataRows + 1, kColumns}, "Sales",
                             std::nullopt, std::nullopt)) {
    std::abort();
  }
  for (uint32_t i = 0; i < kFormulas; ++i) cells.set_formula(2 + i, kFormulaCol, formula_text(i, 2 + i, style), Value());
  return state;
}

double full_recalc_ms(Style style, std::string& check) {
  VmState state = workbook(style);
  const double best = bench::best_of_runs_ms(kRuns, [&] {
    // Every run is a full one: formulas count as changed and no plan is kept.
    state.flags.formulas_changed = true;
    state.workbook.formula.recalc_plans.clear();
    if (!vm_recalculate(state)) std::abort();
  });
  const SheetCells& cells = state.workbook.sheets.at("sheet1");
  for (uint32_t r : {2u, 3u, 4u, kFormulas + 1}) {
    const Value* v = cells.find_value(r, kFormulaCol);
    check += v == nullptr ? "none " : value_display(*v) + " ";
  }
  return best;
}

}  // namespace

int main() {
  std::string structured_values, qualified_values, plain_values;
  const double structured = full_recalc_ms(Style::Structured, structured_values);
  const double qualified = full_recalc_ms(Style::QualifiedA1, qualified_values);
  const double plain = full_recalc_ms(Style::PlainA1, plain_values);
  if (structured_values != qualified_values || structured_values != plain_values) {
    std::printf("results differ: %s| %s| %s\n", structured_values.c_str(), qualified_values.c_str(),
                plain_values.c_str());
    return 1;
  }
  std::printf("%-60s %9.2f ms  (%.2fx)\n", "structured references, full recalculation", structured,
              structured / qualified);
  std::printf("%-60s %9.2f ms\n", "A1 references with the sheet named (same path)", qualified);
  std::printf("%-60s %9.2f ms  (%.2fx)\n", "A1 references without a sheet (active-sheet path)", plain,
              plain / qualified);
  return 0;
}
