// The data-validation rules of a sheet: a rule's index is its position in the sheet's list. Every
// change of a list enters the sheet in the validation-edited set, whose validations the writer
// writes anew. Adding a rule builds its element text, which is the writer's: see
// writer/data_validation_xml.h.
#pragma once

#include "types/result.h"
#include "workbook/sheet_key.h"
#include "workbook/validation_records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

struct WorkbookState;

// "sheet '{}' has no data validation rules" (the sheet key).
std::string msg_no_validation_rules(std::string_view sheet_key);
// "data validation index {} out of range (sheet '{}' has {} rule(s))"
std::string msg_validation_index_out_of_range(size_t index, std::string_view sheet_key, size_t count);

// Appends the rule (its element text already built) to the sheet's list; returns its index.
size_t append_data_validation_rule(WorkbookState& wb, std::string_view sheet_key, DataValidationRule rule);
// Removes the rule at the index; later rules move down by one. A sheet that never had rules fails
// with msg_no_validation_rules; a list emptied by removals still exists, so it gives the
// out-of-range message with a count of 0.
Result<void> remove_data_validation_rule(WorkbookState& wb, std::string_view sheet_key, size_t index);

// Rewrites formula1 and formula2 of each rule by `rewrite(text)`, which gives the new text or nothing
// when the text stays; marks the rules it changes. Whether any changed.
template <class Rewrite>
bool rewrite_validation_formulas(std::vector<DataValidationRule>& rules, Rewrite&& rewrite) {
  bool any = false;
  for (DataValidationRule& rule : rules) {
    for (std::optional<std::string>* formula : {&rule.formula1, &rule.formula2}) {
      if (!*formula) continue;
      std::optional<std::string> out = rewrite(std::string_view(**formula));
      if (!out) continue;
      **formula = std::move(*out);
      rule.formulas_changed = true;
      any = true;
    }
  }
  return any;
}

// Rules of whole sheets rewritten into copies, keyed by their sheet.
using ValidationRewrites = std::vector<std::pair<SheetKey, std::vector<DataValidationRule>>>;

// The rules of every sheet but `skip` (none when empty) whose formulas `rewrite(text, host_key)`
// changes, as copies: made before an edit changes anything, put in place once it went through.
template <class Rewrite>
ValidationRewrites rewritten_validation_rules(const PerSheet<std::vector<DataValidationRule>>& all,
                                              std::string_view skip, Rewrite&& rewrite) {
  ValidationRewrites out;
  for (const auto& [host, rules] : all) {
    if (!skip.empty() && host == skip) continue;
    std::vector<DataValidationRule> copy;
    const auto on_host = [&](std::string_view text) { return rewrite(text, std::string_view(host)); };
    // Most rules name nothing the edit moves: the copy is made only for a sheet that changes.
    bool changes = false;
    for (const DataValidationRule& rule : rules) {
      for (const std::optional<std::string>* formula : {&rule.formula1, &rule.formula2}) {
        if (*formula && on_host(**formula)) changes = true;
      }
      if (changes) break;
    }
    if (!changes) continue;
    copy = rules;
    rewrite_validation_formulas(copy, on_host);
    out.emplace_back(host, std::move(copy));
  }
  return out;
}

// Marks the sheets of the rewrites as having edited validations (before the edit commits: marking a
// sheet whose rules end unchanged only writes them anew).
void mark_validation_rewrites(WorkbookState& wb, const ValidationRewrites& rewrites);
// Puts the rewritten rules in place; allocates nothing.
void put_validation_rewrites(WorkbookState& wb, ValidationRewrites& rewrites) noexcept;

}  // namespace vorpane
