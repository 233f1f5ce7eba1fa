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
#include "types/error_code.h"
#include "types/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// "named range has an invalid address: {}" with the name as the tree holds it (upper-case).
std::string msg_named_range_invalid(std::string_view tree_name);

// Bounds on what putting names in may build, since a name is copied wherever it is used: a chain of
// names nests one level per name (N1 = N2+1, N2 = N3+1, ...), and names that each use the next
// twice (N1 = N2+N2, ...) double the formula per name. A formula past either bound evaluates to
// #CALC! instead of building the tree (or recursing on the stack) without end.
inline constexpr uint32_t kNamedTreeMaxDepth = 1'024;
inline constexpr uint32_t kNamedTreeMaxNodes = 200'000;

// The failure of a formula whose names put in pass those bounds.
inline constexpr char kMsgNamedTreeTooLarge[] = "defined names nest too deep or expand too far";

// The error a cell shows for a formula whose names cannot be put in: #CALC! past the bounds above
// (or for want of stack), #NAME? for a name whose text does not parse.
ErrorCode named_range_failure_code(const std::string& message);

// Fails with that message, for the leftmost name whose text does not parse.
Result<FormulaExpr> resolve_named_ranges(FormulaExpr tree, const NameMap& names, const NameMap* sheet_names);
Result<FormulaExpr> resolve_named_ranges(FormulaExpr tree, const NameScope& scope);

// Resolution of many formulas against one scope: each name's text is parsed once.
class NamedRangeResolver {
 public:
  explicit NamedRangeResolver(const NameScope& scope) : scope_(scope) {}

  [[nodiscard]] const NameScope& scope() const { return scope_; }
  Result<FormulaExpr> resolve(const FormulaExpr& tree);
  // The nodes of the tree the last resolve built, names put in counted whole.
  [[nodiscard]] uint32_t resolved_nodes() const { return copied_nodes_; }

 private:
  // A name's formula with the names it uses put in, with the height and node count of that tree.
  // Nothing when its text does not parse (failure is then the invalid-address message) or when
  // putting its names in passes the bounds (failure is then kMsgNamedTreeTooLarge).
  struct Replacement {
    std::optional<FormulaExpr> tree;
    uint32_t height = 0;
    uint32_t nodes = 0;
    std::string failure;
  };

  const Replacement& replacement(std::string_view lower_name, const std::string& text);
  Result<FormulaExpr> resolve_at(const FormulaExpr& tree, uint32_t depth);

  NameScope scope_;
  TextMap<Replacement> cache_;
  Replacement unkept_;  // a failure for want of stack, given once and not cached
  uint32_t copied_nodes_ = 0;  // the nodes of the tree being resolved, names put in counted whole
  uint32_t tree_height_ = 0;   // and its height so far
  std::vector<std::string> resolving_;  // the names whose formulas are being put in, outermost first
};

}  // namespace vorpane
