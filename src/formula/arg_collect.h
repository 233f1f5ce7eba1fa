// Argument collection: the shared ways of turning one argument, or a run of arguments, into a
// flat list of values. A range argument is read cell by cell (absent cells as Empty), an OFFSET
// call with at least three arguments is resolved as a reference, and every other argument is
// evaluated and flattened one level. Spreadsheet errors are data here, never failures.
#pragma once

#include "formula/formula_ast.h"
#include "formula/function_table.h"
#include "types/result.h"
#include "types/value.h"
#include "workbook/cell_walks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorpane {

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

// The values of one argument as eval_arg_values gives them, without copying a range: a range node
// keeps its rectangle and its cells are read where they lie (by reference, row by row); any other
// argument is evaluated by eval_arg_values. Same limit, same messages.
class ArgValues {
 public:
  static Result<ArgValues> open(const FormulaExpr& arg, const SheetCells& cells);

  [[nodiscard]] bool is_range() const { return cells_ != nullptr; }
  [[nodiscard]] uint64_t size() const { return is_range() ? rect_.cell_count() : values_.size(); }
  // f(position, const Value&) for every value in order, an absent cell as Empty. f may return false
  // to stop; returns whether the walk went through.
  template <class F>
  bool each(F&& f) const;
  // The value at a position below size(); Empty for an absent cell.
  [[nodiscard]] const Value& at(uint64_t i) const;
  // The values as a list (a copy of a range's cells).
  [[nodiscard]] std::vector<Value> to_list() const;

  // Hands the values out in order a window at a time, as pointers (a range's absent cells as
  // kAbsentCellValue, an Empty), for scans that test a window in a tight loop or walk several
  // lists side by side. Valid while the ArgValues it reads lives.
  class Reader {
   public:
    explicit Reader(const ArgValues& values)
        : values_(&values),
          cursor_(values.is_range() ? RectCursor(values.cells_, CellRect{values.rect_.first_row, values.rect_.first_col,
                                                                           values.rect_.last_row, values.rect_.last_col})
                                    : RectCursor(nullptr, CellRect{1, 1, 0, 0})) {}
    // The next n values (at most 64) as one run, when they lie one after another (a list, or a
    // range column read from its copy); nullptr (and nothing read) otherwise.
    [[nodiscard]] const Value* read_run(size_t n) {
      const Value* run = values_->is_range() ? cursor_.read_run(n) : values_->values_.data() + next_;
      if (run != nullptr) next_ += n;
      return run;
    }
    // out[0..n) = the next n values; n at most what is left.
    void read(const Value** out, size_t n) {
      if (values_->is_range()) {
        cursor_.read(out, n);
      } else {
        for (size_t k = 0; k < n; ++k) out[k] = &values_->values_[next_ + k];
      }
      next_ += n;
    }
    void skip(size_t n) {
      if (values_->is_range()) cursor_.skip(n);
      next_ += n;
    }
    [[nodiscard]] uint64_t position() const { return next_; }

   private:
    const ArgValues* values_;
    RectCursor cursor_;
    uint64_t next_ = 0;
  };

 private:
  const SheetCells* cells_ = nullptr;  // set for a range
  RangeRect rect_{};
  std::vector<Value> values_;
};

// Whether a call's name is OFFSET in any ASCII letter case.
bool is_offset_call(const FormulaExpr& expr);

inline const Value kEmptyArgValue;

template <class F>
bool ArgValues::each(F&& f) const {
  if (!is_range()) {
    for (size_t i = 0; i < values_.size(); ++i) {
      if (!f(uint64_t{i}, values_[i])) return false;
    }
    return true;
  }
  uint64_t i = 0;
  return for_each_position_row_major(*cells_, CellRect{rect_.first_row, rect_.first_col, rect_.last_row, rect_.last_col},
                                     [&](uint32_t, uint32_t, const Value* v) {
                                       return f(i++, v == nullptr ? kEmptyArgValue : *v);
                                     });
}

}  // namespace vorpane
