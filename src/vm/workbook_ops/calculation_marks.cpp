#include "vm/workbook_ops/calculation_marks.h"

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
  return !wb.calculated_versions || *wb.calculated_versions != cell_versions(wb);
}

}  // namespace vorpane
