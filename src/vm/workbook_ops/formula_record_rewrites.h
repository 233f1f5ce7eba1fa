// The formula-bearing records an edit rewrites outside the cells it changes itself (another sheet's
// formulas, defined names, validation rules, conditional formats, tables), made as copies before
// anything changes and then put in place at once, so a refused or failed edit leaves them as they
// were.
#pragma once

#include "workbook/rule_formulas.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_key.h"
#include "workbook/tables.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

struct WorkbookState;

struct FormulaRecordRewrites {
  std::vector<std::pair<SheetKey, SheetCells>> sheets;  // copies, storage shared until written
  std::optional<TextMap<std::string>> workbook_names;
  std::vector<std::pair<SheetKey, TextMap<std::string>>> sheet_names;
  RuleRewrites rules;  // validations and conditional formats
  TableRewrites tables;
};

// Puts the rewrites in place, each sheet's recalculation plan dropped (it holds the old texts'
// trees); allocates nothing.
void put_formula_record_rewrites(WorkbookState& wb, FormulaRecordRewrites& rewrites) noexcept;

}  // namespace vorpane
