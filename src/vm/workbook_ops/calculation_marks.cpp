#include "vm/workbook_ops/calculation_marks.h"

#include "workbook/unreadable_formulas.h"

namespace vorpane {
namespace {

std::vector<std::pair<SheetKey, uint64_t>> cell_versions(const WorkbookState& wb) {
  std::vector<std::pair<SheetKey, uint64_t>> out;
  out.reserve(wb.sheet_order.size());
  for (const SheetKey& key : wb.sheet_order) {
    auto it = wb.sheets.find(key);
    out.emplace_back(key, it == wb.sheets.end() ? 0 : it->second.version());
  }
  return out;
}

}  // namespace

void note_workbook_calculated(WorkbookState& wb) { wb.calculated_versions = cell_versions(wb); }

bool workbook_calculation_pending(const WorkbookState& wb) {
  bool any_formula = false;
  for (const auto& [key, cells] : wb.sheets) {
    if (cells.formula_count() != 0) {
      any_formula = true;
      break;
    }
  }
  if (!any_formula) return false;
  if (!wb.calculated_versions || *wb.calculated_versions != cell_versions(wb)) return true;
  // A formula outside the formula language holds the error its recalculation gave it, or the
  // file's value that a recalculation here would not keep: the program opening the file computes it.
  return workbook_holds_unreadable_formula(wb);
}

}  // namespace vorpane
