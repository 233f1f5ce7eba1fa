// Defined names in formulas replaced by what they stand for, before a formula is evaluated in
// workbook-wide recalculation (the evaluator knows no defined names).
//
// A bare name (a Call without arguments, with or without parentheses) that the scope defines becomes:
//   - when its address text holds '!': the parsed text (Sheet1!$B$1:$B$3, Data!A1*2);
//   - else when the text is a plain A1 cell or range (B1, A1:B3): a Range without qualifier, on the
//     sheet of the formula that uses the name (a single cell gives two equal corners);
//   - else the parsed text (0.07, A1*2).
// Names used inside a name's text are put in the same way; a name that reaches itself stays a name.
// A range put in for a name is marked as such (FormulaExpr::from_defined_name), so that a name for
// one cell reads as the cell's value where a single value is needed. Names inside a LAMBDA applied
// in place, and names of calls with arguments, are left alone; names the scope does not define
// stay for the evaluator.
#pragma once

#include "formula/defined_name_scope.h"
#include "formula/formula_ast.h"
#include "types/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// "named range has an invalid address: {}" with the name as the tree holds it (upper-case).
std::string msg_named_range_invalid(std::string_view tree_name);

// Fails with that message, for the leftmost name whose text does not parse.
Result<FormulaExpr> resolve_named_ranges(FormulaExpr tree, const NameMap& names, const NameMap* sheet_names);
Result<FormulaExpr> resolve_named_ranges(FormulaExpr tree, const NameScope& scope);

// Resolution of many formulas against one scope: each name's text is parsed once.
class NamedRangeResolver {
 public:
  explicit NamedRangeResolver(const NameScope& scope) : scope_(scope) {}

  [[nodiscard]] const NameScope& scope() const { return scope_; }
  Result<FormulaExpr> resolve(const FormulaExpr& tree);

 private:
  // The replacement of a name, or nothing when its text does not parse.
  const std::optional<FormulaExpr>& replacement(std::string_view lower_name, const std::string& text);

  NameScope scope_;
  TextMap<std::optional<FormulaExpr>> cache_;
  std::vector<std::string> resolving_;  // the names whose formulas are being put in, outermost first
};

}  // namespace vorpane
