// Argument collection: the shared ways of turning one argument, or a run of arguments, into a
// flat list of values. A range argument is read cell by cell (absent cells as Empty), an OFFSET
// call with at least three arguments is resolved as a reference, and every other argument is
// evaluated and flattened one level. Spreadsheet errors are data here, never failures.
#pragma once

#include "formula/formula_ast.h"
#include "formula/function_table.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorpane {

class SheetCells;

inline constexpr uint64_t kMaxRangeArgumentCells = 1'000'000;

// "Range too large ({} cells); maximum is 1,000,000": the refusal of every range read past the limit.
std::string range_too_large_message(uint64_t cells);

// The values of one argument. A range of more than 1,000,000 cells fails with
// "Range too large ({} cells); maximum is 1,000,000" before anything is read.
Result<std::vector<Value>> eval_arg_values(const FormulaExpr& arg, const SheetCells& cells);
// The concatenation of eval_arg_values over the arguments in order; the first failure wins.
Result<std::vector<Value>> eval_args_values(FormulaArgs args, const SheetCells& cells);
// (rows, columns) of a range from its corners alone; (number of values, 1) for anything else.
struct ArgShape {
  uint64_t rows = 0;
  uint64_t cols = 0;
  friend bool operator==(const ArgShape&, const ArgShape&) = default;
};
Result<ArgShape> eval_arg_shape(const FormulaExpr& arg, const SheetCells& cells);
// One list per argument position in [start, stop); the first failure wins.
Result<std::vector<std::vector<Value>>> eval_arg_value_lists(FormulaArgs args, size_t start, size_t stop,
                                                             const SheetCells& cells);

// The normalised rectangle of a range node (corners in either order) and its cell count.
struct RangeRect {
  uint32_t first_row;
  uint32_t first_col;
  uint32_t last_row;
  uint32_t last_col;
  [[nodiscard]] uint64_t rows() const { return uint64_t{last_row} - first_row + 1; }
  [[nodiscard]] uint64_t cols() const { return uint64_t{last_col} - first_col + 1; }
  [[nodiscard]] uint64_t cell_count() const { return rows() * cols(); }
};
RangeRect range_rect(const FormulaExpr& range);

// Whether a call's name is OFFSET in any ASCII letter case.
bool is_offset_call(const FormulaExpr& expr);

}  // namespace vorpane
