/*
 * Swaps an edit's prepared copies into the workbook by move, consuming them, so it runs once,
 * after every check.
 */
#include "vm/workbook_ops/formula_record_rewrites.h"

#include "workbook/formula_records.h"
#include "workbook/workbook_state.h"

namespace vorpane {

void put_formula_record_rewrites(WorkbookState& wb, FormulaRecordRewrites& rewrites) noexcept {
  for (auto& [host, updated] : rewrites.sheets) {
    // The lookup is unchecked: each host must still be a key here, as must each scope below.
    wb.sheets.find(host)->second = std::move(updated);
    drop_recalc_plan(wb, host);
  }
  if (rewrites.workbook_names) wb.workbook_names = std::move(*rewrites.workbook_names);
  for (auto& [scope, names] : rewrites.sheet_names) wb.sheet_names.find(scope)->second = std::move(names);
  put_rule_rewrites(wb, rewrites.rules);
  put_table_rewrites(wb, rewrites.tables);
}

}  // namespace vorpane
