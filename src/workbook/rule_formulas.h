// The formulas of the rules a sheet lays over its cells, data validations, conditional formats and
// the range records (sheet_range_records.h), as the edits rewrite them: a rule's formulas name cells
// as a cell formula does, so every edit that rewrites cell formulas (row, column and block edits,
// sheet renames and deletions, table renames) rewrites them by the same function, through the
// helpers here, for every kind of rule alike.
#pragma once

#include "workbook/workbook_state.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// f(text) for every formula the rule holds (a validation's formula1 and formula2 when given, each of
// a conditional format's), the text mutable when the rule is.
template <class Rule, class F>
void for_each_rule_formula(Rule& rule, F&& f) {
  if constexpr (requires { rule.formulas; }) {
    for (auto& text : rule.formulas) f(text);
  } else {
    if (rule.formula1) f(*rule.formula1);
    if (rule.formula2) f(*rule.formula2);
  }
}

// Rewrites every formula of the rules by `rewrite(text)`, which gives the new text or nothing when
// the text stays; marks the rules it changes. Whether any changed.
template <class Rule, class Rewrite>
bool rewrite_rule_formulas(std::vector<Rule>& rules, Rewrite&& rewrite) {
  bool any = false;
  for (Rule& rule : rules) {
    for_each_rule_formula(rule, [&](std::string& text) {
      std::optional<std::string> out = rewrite(std::string_view(text));
      if (!out) return;
      text = std::move(*out);
      rule.formulas_changed = true;
      any = true;
    });
  }
  return any;
}

// Rules of whole sheets rewritten into copies, keyed by their sheet.
template <class Rule>
using SheetRuleRewrites = std::vector<std::pair<SheetKey, std::vector<Rule>>>;
using ValidationRewrites = SheetRuleRewrites<DataValidationRule>;

// The rules of every sheet but `skip` (none when empty) whose formulas `rewrite(text, host_key)`
// changes, as copies: made before an edit changes anything, put in place once it went through.
template <class Rule, class Rewrite>
SheetRuleRewrites<Rule> rewritten_sheet_rules(const PerSheet<std::vector<Rule>>& all, std::string_view skip,
                                              Rewrite&& rewrite) {
  SheetRuleRewrites<Rule> out;
  for (const auto& [host, rules] : all) {
    if (!skip.empty() && host == skip) continue;
    const auto on_host = [&](std::string_view text) { return rewrite(text, std::string_view(host)); };
    // Most rules name nothing the edit moves: the copy is made only for a sheet that changes.
    bool changes = false;
    for (const Rule& rule : rules) {
      for_each_rule_formula(rule, [&](const std::string& text) { changes = changes || on_host(text); });
      if (changes) break;
    }
    if (!changes) continue;
    std::vector<Rule> copy = rules;
    rewrite_rule_formulas(copy, on_host);
    out.emplace_back(host, std::move(copy));
  }
  return out;
}

// Every kind of rule of the sheets an edit rewrites, as copies.
struct RuleRewrites {
  ValidationRewrites validations;
  SheetRuleRewrites<ConditionalFormat> conditional_formats;
  SheetRuleRewrites<SheetRangeRecord> range_records;
};

// rewritten_sheet_rules over the validations, the conditional formats and the range records of the
// workbook.
template <class Rewrite>
RuleRewrites rewritten_rules(const WorkbookState& wb, std::string_view skip, Rewrite&& rewrite) {
  return {rewritten_sheet_rules(wb.sheet_validations, skip, rewrite),
          rewritten_sheet_rules(wb.conditional_formats, skip, rewrite),
          rewritten_sheet_rules(wb.sheet_range_records, skip, rewrite)};
}

// The rules of one sheet rewritten in place by `rewrite(text)`; marks its validations edited when
// one changed.
template <class Rewrite>
void rewrite_sheet_rules(WorkbookState& wb, std::string_view sheet_key, Rewrite&& rewrite) {
  if (auto rules = wb.sheet_validations.find(sheet_key); rules != wb.sheet_validations.end()) {
    if (rewrite_rule_formulas(rules->second, rewrite)) wb.validation_edited_sheets.insert(std::string(sheet_key));
  }
  if (auto formats = wb.conditional_formats.find(sheet_key); formats != wb.conditional_formats.end()) {
    rewrite_rule_formulas(formats->second, rewrite);
  }
  if (auto records = wb.sheet_range_records.find(sheet_key); records != wb.sheet_range_records.end()) {
    rewrite_rule_formulas(records->second, rewrite);
  }
}

// Marks the sheets of the validation rewrites as having edited validations (before the edit
// commits: marking a sheet whose rules end unchanged only writes them anew).
void mark_rule_rewrites(WorkbookState& wb, const RuleRewrites& rewrites);
// Puts the rewritten rules in place; allocates nothing.
void put_rule_rewrites(WorkbookState& wb, RuleRewrites& rewrites) noexcept;

}  // namespace vorpane
