// Shared pieces of the statistical functions that other callers reach too: the collector of the
// A-variants (AVERAGEA, VARA, MAXA ...), the percentile kernel behind PERCENTILE, QUARTILE and
// AGGREGATE, the value collection of SUBTOTAL and AGGREGATE, and the shape test of AVERAGEIFS.
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_result.h"
#include "formula/function_table.h"
#include "types/error_code.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace vorpane {

class SheetCells;

// Numbers by the A-variant rules. In a reference (a range, a single-cell reference, an OFFSET call)
// or an array: Integer, Float and Date their number, Boolean 1 or 0, any text 0; Empty, Null and
// Record nothing. A value typed as an argument or computed is converted (numeric text its number,
// a logical 1 or 0, Empty 0); a text that reads as no number is #VALUE!. An Error fails as that
// error (error_failure); a failure to collect an argument is passed on.
Result<std::vector<double>> eval_args_values_a(FormulaArgs args, const SheetCells& cells);

// The k-th percentile of the values (consumed), interpolating between neighbours: rank k(n-1)+1
// when inclusive, k(n+1) when exclusive. #NUM! for an empty list, a k that is not finite, or a
// rank below 1 or above n.
FormulaResult percentile_of_values(std::vector<double> values, double k, bool exclusive);

// The value at a 0-based position of an ascending, non-empty list (0 <= position <= n - 1): the
// element itself on a whole position, else (v[hi] - v[lo]) * (position - lo) + v[lo] between its
// neighbours; by the number rule (an integral result is an Integer).
Value interpolate_sorted_at(const std::vector<double>& sorted, double position);

// Which hidden rows a subtotal leaves out of its references: none, those an autofilter hides, or
// every hidden row.
enum class SubtotalHiddenRows : uint8_t { Counted, FilteredOutLeft, AllLeft };

// Every value of the arguments in order (range cells row by row, absent cells Empty). With
// skip_nested set, range cells whose formula is itself a SUBTOTAL or AGGREGATE call and arguments
// that are such calls are left out; a single-cell reference is always read. Cells of references
// (ranges and single cells) on rows `hidden_rows` names are left out too.
Result<std::vector<Value>> collect_subtotal_values(FormulaArgs args, const SheetCells& cells, bool skip_nested,
                                                   SubtotalHiddenRows hidden_rows);

// Removes the Error values, keeping the order of the rest.
void drop_error_values(std::vector<Value>& values);

// Whether a criteria range of AVERAGEIFS has the shape (rows x columns) of its average range: a
// range by its corners, anything else as a column of its values. Fails with
// "AVERAGEIFS: ranges must have the same shape" or the message of collecting the expression.
Result<void> check_averageifs_range_shape(uint64_t rows, uint64_t columns, const FormulaExpr& expr,
                                          const SheetCells& cells);

// The largest (or smallest) of a non-empty list; a NaN is passed over unless every number is NaN.
double extreme_of(const std::vector<double>& numbers, bool largest);

// Sorts ascending by a total order (NaN after every number), so sorting never misbehaves on NaN.
void sort_numbers_ascending(std::vector<double>& values);

}  // namespace vorpane
