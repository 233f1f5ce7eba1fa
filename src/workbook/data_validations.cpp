/*
 * Adds and removes rules in a sheet's validation list, with a SheetMark on the edited set opened
 * before the list changes and marked after it.
 */
#include "workbook/data_validations.h"

#include "workbook/sheet_records.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <utility>

namespace vorpane {

std::string msg_no_validation_rules(std::string_view sheet_key) {
  return fmt::format("sheet '{}' has no data validation rules", sheet_key);
}

std::string msg_validation_index_out_of_range(size_t index, std::string_view sheet_key, size_t count) {
  return fmt::format("data validation index {} out of range (sheet '{}' has {} rule(s))", index, sheet_key, count);
}

size_t append_data_validation_rule(WorkbookState& wb, std::string_view sheet_key, DataValidationRule rule) {
  // Flags the caller left set are cleared, so the stored rule starts with no edit recorded against
  // it.
  rule.sqref_changed = false;
  rule.formulas_changed = false;
  SheetMark edited(wb.validation_edited_sheets, sheet_key);
  const size_t index = push_to_sheet_list(wb.sheet_validations, sheet_key, std::move(rule));
  edited.mark();
  return index;
}

Result<void> remove_data_validation_rule(WorkbookState& wb, std::string_view sheet_key, size_t index) {
  auto it = wb.sheet_validations.find(sheet_key);
  if (it == wb.sheet_validations.end()) return fail(msg_no_validation_rules(sheet_key));
  std::vector<DataValidationRule>& rules = it->second;
  // The index is unsigned, so this one test bounds it: of 3 rules, 2 passes and 3 fails.
  if (index >= rules.size()) return fail(msg_validation_index_out_of_range(index, sheet_key, rules.size()));
  // Made after both checks, so a refused removal returns before the edited set is involved.
  SheetMark edited(wb.validation_edited_sheets, sheet_key);
  rules.erase(rules.begin() + static_cast<ptrdiff_t>(index));
  edited.mark();
  return {};
}

}  // namespace vorpane
