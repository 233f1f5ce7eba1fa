/*
 * Turns formula arguments into values by two routes: eval_arg_values copies them into a list,
 * while ArgValues keeps a range as a rectangle over the sheet and reads its cells in place. Both
 * normalise a range with range_rect and test its cell count before reading, and both leave other
 * arguments to eval_arg_values. The helpers for several arguments and for shapes build on that
 * function and hand its first failure back unchanged.
 */
#include "formula/arg_collect.h"

#include "formula/evaluation_limits.h"
#include "formula/formula_cells.h"
#include "formula/formula_eval.h"
#include "formula/functions/lookup_reference.h"
#include "types/ascii.h"
#include "types/work_meter.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {


}  // namespace

std::string range_too_large_message(uint64_t cells) { return fmt::format(kMsgRangeTooLarge, cells); }

// Sorting the corners keeps the unsigned subtractions in rows() and cols() from wrapping: B5:A2
// becomes rows 2 to 5 and columns 1 to 2, so 8 cells.
RangeRect range_rect(const FormulaExpr& range) {
  return {std::min(range.row1(), range.row2()), std::min(range.col1(), range.col2()),
          std::max(range.row1(), range.row2()), std::max(range.col1(), range.col2())};
}

bool is_offset_call(const FormulaExpr& expr) {
  return expr.is(FormulaExprKind::Call) && ascii_iequals(expr.name(), "OFFSET");
}

Result<std::vector<Value>> eval_arg_values(const FormulaExpr& arg, const SheetCells& cells) {
  if (arg.is(FormulaExprKind::Range)) {
    // A sheet qualifier is never seen here: the evaluator refuses such formulas and the workbook
    // recalculation lowers them first.
    const RangeRect rect = range_rect(arg);
    const uint64_t count = rect.cell_count();
    // The limit is inclusive, and the test precedes reserve: 100,000 rows by 10 columns pass, one
    // more row is refused with nothing allocated.
    if (count > kMaxRangeArgumentCells) return fail(range_too_large_message(count));
    std::vector<Value> out;
    out.reserve(count);
    const bool through =
        visit_cells_row_major(cells, CellRect{rect.first_row, rect.first_col, rect.last_row, rect.last_col},
                              [&](uint32_t, uint32_t, const Value* v) {
                                // An absent cell still takes a slot, so list index and cell
                                // position stay in step, as in ArgValues::at.
                                out.push_back(v == nullptr ? Value() : *v);
                                return true;
                              });
    // The walk stops only when the work meter stops it: a part of the range is no value to go on with.
    if (!through) return fail(work_stop_message());
    return out;
  }
  // With fewer than three arguments the call falls through to the ordinary evaluation below.
  if (is_offset_call(arg) && arg.args().size() >= 3) {
    // Read as the reference it designates; its messages (also "outside the worksheet") pass unchanged.
    return resolve_offset_reference(arg.args(), cells);
  }
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  if (v->is_array()) return v->take_array();
  if (v->is_vba_array()) return v->take_vba_array().elements;
  std::vector<Value> out;
  out.push_back(std::move(*v));
  return out;
}

Result<ArgValues> ArgValues::open(const FormulaExpr& arg, const SheetCells& cells) {
  ArgValues out;
  if (arg.is(FormulaExprKind::Range)) {
    out.rect_ = range_rect(arg);
    if (out.rect_.cell_count() > kMaxRangeArgumentCells) return fail(range_too_large_message(out.rect_.cell_count()));
    // Setting this pointer is what makes is_range() true. Only the address is kept, so the cells
    // must outlive the ArgValues.
    out.cells_ = &cells;
    return out;
  }
  auto values = eval_arg_values(arg, cells);
  if (!values) return fail(std::move(values.error()));
  out.values_ = std::move(*values);
  return out;
}

// Positions run row by row: in B2:D4, with 3 columns, position 5 is row 2 + 1 and column 2 + 2,
// which is D3. The index is not checked, so it must be below size().
const Value& ArgValues::at(uint64_t i) const {
  if (!is_range()) return values_[i];
  const uint64_t cols = rect_.cols();
  const Value* v = cells_->find_value(static_cast<uint32_t>(rect_.first_row + i / cols),
                                      static_cast<uint32_t>(rect_.first_col + i % cols));
  return v == nullptr ? kEmptyArgValue : *v;
}

std::vector<Value> ArgValues::to_list() const {
  std::vector<Value> out;
  out.reserve(size());
  each([&](uint64_t, const Value& v) {
    out.push_back(v);
    return true;
  });
  return out;
}

Result<std::vector<Value>> eval_args_values(FormulaArgs args, const SheetCells& cells) {
  std::vector<Value> out;
  for (const FormulaExpr& arg : args) {
    auto values = eval_arg_values(arg, cells);
    if (!values) return fail(std::move(values.error()));
    // The first non-empty list is taken over whole, which spares a single argument the
    // element-by-element move.
    if (out.empty()) {
      out = std::move(*values);
    } else {
      out.insert(out.end(), std::make_move_iterator(values->begin()), std::make_move_iterator(values->end()));
    }
  }
  return out;
}

Result<ArgShape> eval_arg_shape(const FormulaExpr& arg, const SheetCells& cells) {
  if (arg.is(FormulaExprKind::Range)) {
    const RangeRect rect = range_rect(arg);
    // No cell is read and no limit applies, so a range too large for eval_arg_values still has a
    // shape.
    return ArgShape{rect.rows(), rect.cols()};
  }
  auto values = eval_arg_values(arg, cells);
  if (!values) return fail(std::move(values.error()));
  return ArgShape{values->size(), 1};
}

Result<std::vector<std::vector<Value>>> eval_arg_value_lists(FormulaArgs args, size_t start, size_t stop,
                                                             const SheetCells& cells) {
  std::vector<std::vector<Value>> out;
  // A stop past the last argument is cut off there. List k belongs to argument start + k, even
  // when it is empty.
  for (size_t i = start; i < stop && i < args.size(); ++i) {
    auto values = eval_arg_values(args[i], cells);
    if (!values) return fail(std::move(values.error()));
    out.push_back(std::move(*values));
  }
  return out;
}

}  // namespace vorpane
