/*
 * Puts an edit's prepared rule rewrites into the workbook in two steps: mark_rule_rewrites, which
 * may allocate, comes before the commit, and put_rule_rewrites, which only moves vectors into
 * existing entries, comes after.
 */
#include "workbook/rule_formulas.h"

#include "workbook/workbook_state.h"

namespace vorpane {
namespace {

template <class Rule>
void put_sheet_rule_rewrites(PerSheet<std::vector<Rule>>& all, SheetRuleRewrites<Rule>& rewrites) noexcept {
  for (auto& [host, rules] : rewrites) {
    // A host missing from the map is passed over, since adding it could allocate and throw inside
    // a noexcept function.
    if (auto it = all.find(host); it != all.end()) it->second = std::move(rules);
  }
}

}  // namespace

void mark_rule_rewrites(WorkbookState& wb, const RuleRewrites& rewrites) {
  for (const auto& [host, rules] : rewrites.validations) wb.validation_edited_sheets.insert(host);
}

void put_rule_rewrites(WorkbookState& wb, RuleRewrites& rewrites) noexcept {
  put_sheet_rule_rewrites(wb.sheet_validations, rewrites.validations);
  put_sheet_rule_rewrites(wb.conditional_formats, rewrites.conditional_formats);
  put_sheet_rule_rewrites(wb.sheet_range_records, rewrites.range_records);
}

}  // namespace vorpane
