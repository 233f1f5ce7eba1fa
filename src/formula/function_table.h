// How a family of worksheet functions presents itself to the dispatcher: a table of
// (exact name, arity, implementation, selector). Adding a family adds a table; the dispatcher only
// looks names up.
//
// Calling convention. An implementation receives the call's argument expressions unevaluated, in
// source order (an empty argument position is a Missing node, which evaluates to Empty; an optional
// argument left empty takes its default, as one not written does: test it with arg_given), the cells
// of the sheet being evaluated and the fixed selector of its table entry. It evaluates its own
// arguments (eval_formula_expr, the collectors of formula/arg_collect.h and the folds of
// formula/numeric_folds.h), normally left to right and each only when needed. An argument's own
// problems arrive as error values; a failure from an argument (a stop of the work, a size limit)
// is returned unchanged at once. It returns a FormulaResult: its own misuse may be a failure
// message, which the evaluator turns into the call's error value (formula/formula_failure.h), but
// an input outside its domain is better answered with the error value itself.
//
// Arity. The entry's arity is checked before the implementation runs, so before any argument is
// evaluated; a wrong count returns the arity's message and the implementation is not called. A
// formula entered in a cell is refused with that message before it is evaluated at all
// (check_formula_call_arities). Functions with count rules no arity states use Arity::any() and
// check for themselves (a wrong count is then the call's error value, not a refusal).
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_result.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

class SheetCells;

using FormulaArgs = std::span<const FormulaExpr>;

// Whether argument i was given: written and not left empty. An optional argument left empty
// (TEXTBEFORE("a-b","-",,1)) takes its default, as one not written at all does.
inline bool arg_given(FormulaArgs args, size_t i) { return i < args.size() && !args[i].is(FormulaExprKind::Missing); }

// The fixed extra value that the dispatcher hands to an implementation shared by several names:
// a flag or radix in `flag`/`value`, a second number in `second`, a one-argument real function in
// `real`, or the name to report in `name`. Unused fields stay zero. An implementation that is not
// given a name does not learn which of its names was written.
struct FunctionSelector {
  bool flag = false;
  int64_t value = 0;
  int64_t second = 0;
  double (*real)(double) = nullptr;
  std::string_view name;
};

using WorksheetFunction = FormulaResult (*)(FormulaArgs args, const SheetCells& cells,
                                            const FunctionSelector& selector);

// The accepted argument counts of a function and the message for any other count. The standard
// messages put the label (by default the entry's own name) in front:
//   none()            "{} takes no arguments"
//   exactly(1)        "{} requires 1 argument"       exactly(n) "{} requires n arguments"
//   between(a, a+1)   "{} requires a or b arguments"  (between(0, 1): "{} requires 0 or 1 argument")
//   between(a, b)     "{} requires a to b arguments"
//   at_least(1)       "{} requires at least 1 argument"   at_least(n) "... at least n arguments"
// custom() carries a whole message of its own; any() accepts every count. pairs_after(lead) takes
// `lead` arguments and then one or more pairs (COUNTIFS: range, criteria, ...), with a message of
// its own.
struct Arity {
  static constexpr uint32_t kUnbounded = std::numeric_limits<uint32_t>::max();
  enum class Style : uint8_t { Any, Standard, Custom };

  uint32_t min = 0;
  uint32_t max = kUnbounded;
  Style style = Style::Any;
  std::string_view text;  // Standard: the label (empty: the entry's name). Custom: the message.
  uint32_t step = 1;      // the counts accepted are min, min + step, min + 2 * step, ...

  static constexpr Arity any() { return {}; }
  static constexpr Arity none(std::string_view label = {}) { return {0, 0, Style::Standard, label}; }
  static constexpr Arity exactly(uint32_t n, std::string_view label = {}) { return {n, n, Style::Standard, label}; }
  static constexpr Arity between(uint32_t lo, uint32_t hi, std::string_view label = {}) {
    return {lo, hi, Style::Standard, label};
  }
  static constexpr Arity at_least(uint32_t n, std::string_view label = {}) {
    return {n, kUnbounded, Style::Standard, label};
  }
  static constexpr Arity custom(uint32_t lo, uint32_t hi, std::string_view message) {
    return {lo, hi, Style::Custom, message};
  }
  static constexpr Arity pairs_after(uint32_t lead, std::string_view message) {
    return {lead + 2, kUnbounded, Style::Custom, message, 2};
  }

  [[nodiscard]] bool accepts(size_t count) const {
    return count >= min && count <= max && (count - min) % step == 0;
  }
  // The message for a count this arity does not accept.
  [[nodiscard]] std::string failure_message(std::string_view entry_name) const;
};

struct FunctionEntry {
  std::string_view name;  // exact: upper-case ASCII letters, digits and dots
  Arity arity;
  WorksheetFunction impl = nullptr;
  FunctionSelector selector{};
};

using FunctionTable = std::span<const FunctionEntry>;

}  // namespace vorpane
