// Numeric argument folds: the shared ways of making a list of numbers out of a function's
// arguments or out of values already collected. Each has its own rule for text, booleans, dates,
// blanks and errors, and for a value read from a referenced cell against one given directly.
#pragma once

#include "formula/formula_result.h"
#include "formula/function_table.h"
#include "types/error_code.h"
#include "types/result.h"
#include "types/value.h"

#include <absl/functional/function_ref.h>

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {

class SheetCells;

// The numbers of eval_aggregate_numbers with its failure as a failure: an error value ends as that
// error (error_failure). The list may be empty; a NaN stored in a cell stays in it.
Result<std::vector<double>> eval_fold_numbers(FormulaArgs args, const SheetCells& cells);
// The numbers of all arguments by the rule of eval_aggregate_numbers, as a list that may be empty
// (each caller gives its own result for that). An error value fails as that error
// (error_failure), a NaN among the numbers as #NUM!.
Result<std::vector<double>> eval_numeric_args(FormulaArgs args, const SheetCells& cells);

struct NumberPairs {
  std::vector<double> first;
  std::vector<double> second;
};
// Exactly two arguments ("{} requires 2 arguments"), each read by eval_arg_values, arrays
// flattened one level, then paired by position: lists of unequal length fail as #N/A, the first
// error value (in position order, the first list before the second) as that error, and a pair is
// kept only when both sides are Integer or Float. No pair left fails as #DIV/0! (error_failure).
Result<NumberPairs> eval_paired_numeric_args(FormulaArgs args, const SheetCells& cells, std::string_view name);

// The numbers of the folds (SUM, PRODUCT, AVERAGE, MAX, MIN, the variances, MEDIAN, MODE ...).
// What an argument is decides once how its values count. A reference (a range, a single-cell
// reference, an OFFSET call) contributes its Integer and Float cells and skips blanks, texts and
// logicals; the first Error ends with its code. Any other argument is evaluated: an array gives its
// numbers (an Error element ends with its code), an Error ends with its code, any other value is
// converted (a logical counts 1 or 0, numeric text its number, Empty 0). A failed conversion, and
// a range past the size limit, give #VALUE!; a failure of evaluation (a stop of the work) or of
// reading an OFFSET argument ends with its own message. The failure is the calling function's
// result as it stands.
//
// With TypedText::Refused a text given as one value (typed or computed, numeric or not) is #VALUE!
// instead of being converted, as MODE takes its arguments.
enum class TypedText : uint8_t { Converted, Refused };
std::expected<std::vector<double>, FormulaResult> eval_aggregate_numbers(FormulaArgs args, const SheetCells& cells,
                                                                        TypedText typed_text = TypedText::Converted);
// The same numbers without the list: handed to `take` in order, a batch at a time (a range's cells
// in batches of up to 64 as they are read), so a fold over a large range allocates nothing. The
// function's result when the fold ends early (the failures above), else nothing.
std::optional<FormulaResult> fold_aggregate_numbers(FormulaArgs args, const SheetCells& cells,
                                                    absl::FunctionRef<void(std::span<const double>)> take,
                                                    TypedText typed_text = TypedText::Converted);

// Integer and Float values in order, array values opened one level; everything else skipped.
std::vector<double> numbers_flattened_once(const std::vector<Value>& values);
// Integer and Float values in order; everything else skipped.
std::vector<double> numbers_only(const std::vector<Value>& values);
// Each value by formula_value_to_number; the first failure's message is the result.
Result<std::vector<double>> values_to_numbers(const std::vector<Value>& values);
// Each value by formula_value_to_number, a failure counting 0: one number per value.
std::vector<double> numbers_or_zero(const std::vector<Value>& values);
// Appends the number(s) of one value met in a reference or an array by the *A rules (Boolean 1/0,
// any text 0, Empty, Null and Record nothing, arrays element by element); an Error, at any depth,
// stops with its code.
std::optional<ErrorCode> append_numbers_a(Value value, std::vector<double>& out);

struct SortDirections {
  std::vector<int64_t> directions;
  bool invalid = false;
};
// 1 or -1 per value (Integer or Float); the first other value sets `invalid` and ends the walk.
SortDirections sort_directions_from_values(const std::vector<Value>& values);

}  // namespace vorpane
