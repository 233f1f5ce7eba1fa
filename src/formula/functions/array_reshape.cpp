// Slicing and reshaping arrays: TAKE, DROP, EXPAND, CHOOSECOLS, CHOOSEROWS, TOCOL, TOROW,
// WRAPCOLS, WRAPROWS, TRANSPOSE and TRIMRANGE. Each reads its data once as a row-major list with
// the shape inferred for its expression, reads its other arguments left to right (the first
// message ends the call) and copies each kept value once. A position the inferred shape promises
// beyond the values produced is never read: the function gives #VALUE! instead.
#include "formula/arg_collect.h"
#include "formula/array_helpers.h"
#include "formula/formula_eval.h"
#include "formula/functions/array.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"
#include "formula/iteration_helpers.h"
#include "formula/result_shapes.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgCountNotInteger[] = "TAKE/DROP row or column count must be an integer";
constexpr char kMsgExpandPositive[] = "EXPAND {} must be a positive integer";
constexpr char kMsgWrapColsArity[] = "WRAPCOLS requires 2 arguments";
constexpr char kMsgWrapRowsArity[] = "WRAPROWS requires 2 arguments";
constexpr char kMsgTransposeArity[] = "TRANSPOSE requires 1 argument";
constexpr char kMsgTrimMode[] = "TRIMRANGE {} must be an integer from 0 to 3";

// A half-open span [begin, end) of one axis.
struct AxisSpan {
  size_t begin = 0;
  size_t end = 0;
  [[nodiscard]] size_t size() const { return end > begin ? end - begin : 0; }
};

// One TAKE or DROP count: the part of an axis of `size` lines that stays.
Result<AxisSpan> take_drop_count_arg(const FormulaExpr& arg, size_t size, bool take, const SheetCells& cells) {
  // A count left out keeps the whole axis.
  if (arg.is(FormulaExprKind::Missing)) return AxisSpan{0, size};
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  const auto n = whole_number_within_i64(*v);
  if (!n) return fail(kMsgCountNotInteger);
  // TAKE of no lines keeps nothing (an empty result, #CALC!); DROP of none keeps every line.
  if (*n == 0) return take ? AxisSpan{0, 0} : AxisSpan{0, size};
  const uint64_t magnitude = *n < 0 ? uint64_t{0} - static_cast<uint64_t>(*n) : static_cast<uint64_t>(*n);
  const size_t k = static_cast<size_t>(std::min<uint64_t>(magnitude, size));
  if (take) return *n > 0 ? AxisSpan{0, k} : AxisSpan{size - k, size};
  return *n > 0 ? AxisSpan{k, size} : AxisSpan{0, size - k};
}

// The common body of TAKE and DROP.
FormulaResult take_or_drop_array(const ArrayData& data, FormulaArgs args, bool take, const SheetCells& cells) {
  auto rows = take_drop_count_arg(args[1], data.rows, take, cells);
  if (!rows) return fail(std::move(rows.error()));
  AxisSpan cols{0, data.cols};
  if (args.size() >= 3) {
    auto c = take_drop_count_arg(args[2], data.cols, take, cells);
    if (!c) return fail(std::move(c.error()));
    cols = *c;
  }
  if (!data.covers_shape()) return value_error();
  return grid_into_value(grid_sub_block(data.values, data.cols, rows->begin, rows->end, cols.begin, cols.end),
                         cols.size());
}

FormulaResult fn_take_drop(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto data = read_array_data(args[0], cells, false);
  if (!data) return fail(std::move(data.error()));
  return take_or_drop_array(*data, args, selector.flag, cells);
}

// EXPAND's rows or columns: an Integer of at least 1 or a finite whole Float above 0 (saturating).
Result<uint64_t> expand_size_arg(const FormulaExpr& arg, std::string_view which, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  if (v->is_integer() && v->as_integer() >= 1) return static_cast<uint64_t>(v->as_integer());
  if (v->is_float()) {
    const double x = v->as_float();
    if (std::isfinite(x) && x > 0 && std::trunc(x) == x) {
      return x >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(x);
    }
  }
  return fail(fmt::format(kMsgExpandPositive, which));
}

FormulaResult fn_expand(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto data = read_array_data(args[0], cells, false);
  if (!data) return fail(std::move(data.error()));
  // Rows or columns left out keep the data's own; the padding is #N/A unless given.
  Result<uint64_t> rows = data->rows;
  if (arg_given(args, 1)) rows = expand_size_arg(args[1], "rows", cells);
  if (!rows) return fail(std::move(rows.error()));
  uint64_t cols = data->cols;
  Value pad = Value::error(ErrorCode::NA);
  if (arg_given(args, 2)) {
    auto c = expand_size_arg(args[2], "columns", cells);
    if (!c) return fail(std::move(c.error()));
    cols = *c;
  }
  // Fewer rows or columns than the array has is no expansion.
  if (*rows < data->rows || cols < data->cols) return Value::error(ErrorCode::Value);
  if (arg_given(args, 3)) {
    auto p = eval_formula_expr(args[3], cells);
    if (!p) return p;
    pad = std::move(*p);
  }
  const unsigned __int128 count = static_cast<unsigned __int128>(*rows) * cols;
  if (count > array_result_limit()) return fail(array_result_limit_message("EXPAND", count));
  if (!data->covers_shape()) return value_error();
  std::vector<Value> out;
  out.reserve(static_cast<size_t>(count));
  for (uint64_t r = 0; r < *rows; ++r) {
    for (uint64_t c = 0; c < cols; ++c) {
      out.push_back(r < data->rows && c < data->cols ? data->values[r * data->cols + c] : pad);
    }
  }
  return grid_into_value(std::move(out), cols);
}

// CHOOSECOLS (selector name "CHOOSECOLS") and CHOOSEROWS (any other name). An index argument may
// be an array of indexes; negative ones count from the end. The result is counted against the
// array bound before it is built.
FormulaResult fn_choose_cols_rows(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto data = read_array_data(args[0], cells, false);
  if (!data) return fail(std::move(data.error()));
  const bool by_cols = selector.name == "CHOOSECOLS";
  std::vector<int64_t> indexes;
  indexes.reserve(args.size() - 1);
  for (size_t i = 1; i < args.size(); ++i) {
    // An index that fails to evaluate or is no whole number makes the whole result #VALUE!.
    auto v = eval_formula_expr(args[i], cells);
    if (!v) return value_error();
    for (const Value& item : value_into_values(std::move(*v))) {
      const auto k = whole_number_within_i64(item);
      if (!k) return value_error();
      indexes.push_back(*k);
    }
  }
  const size_t axis = by_cols ? data->cols : data->rows;
  const size_t across = by_cols ? data->rows : data->cols;
  const unsigned __int128 count = static_cast<unsigned __int128>(indexes.size()) * across;
  if (count > array_result_limit()) return fail(array_result_limit_message(selector.name, count));
  const auto magnitude = [](int64_t k) { return k < 0 ? uint64_t{0} - static_cast<uint64_t>(k) : static_cast<uint64_t>(k); };
  std::vector<size_t> chosen;
  chosen.reserve(indexes.size());
  for (int64_t k : indexes) {
    if (k >= 1 && magnitude(k) <= axis) {
      chosen.push_back(static_cast<size_t>(k) - 1);
    } else if (k < 0 && magnitude(k) <= axis) {
      chosen.push_back(axis - static_cast<size_t>(magnitude(k)));
    } else {
      return value_error();
    }
  }
  if (!data->covers_shape()) return value_error();
  const std::vector<Value>& v = data->values;
  if (!by_cols) return grid_into_value(grid_rows_at(v, data->cols, chosen), data->cols);
  std::vector<Value> out;
  out.reserve(data->rows * chosen.size());
  for (size_t r = 0; r < data->rows; ++r) {
    for (size_t c : chosen) out.push_back(v[r * data->cols + c]);
  }
  return grid_into_value(std::move(out), chosen.size());
}

// The values column by column when asked and the shape fits the values exactly; else as they are.
std::vector<Value> reorder_column_major(std::vector<Value> values, size_t rows, size_t cols, bool scan_by_column) {
  if (!scan_by_column || rows < 2 || cols < 2 || cols > values.size() / rows || rows * cols != values.size()) {
    return values;
  }
  std::vector<Value> out;
  out.reserve(values.size());
  for (size_t c = 0; c < cols; ++c) {
    for (size_t r = 0; r < rows; ++r) out.push_back(std::move(values[r * cols + c]));
  }
  return out;
}

// TOCOL (selector flag set) and TOROW: the same list, the ignore argument read before the data.
FormulaResult fn_tocol_torow(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  int64_t ignore = 0;
  if (args.size() >= 2) {
    auto x = eval_number_arg(args[1], cells);
    if (!x) return fail(std::move(x.error()));
    if (!std::isfinite(*x) || std::trunc(*x) != *x || *x < 0 || *x > 3) return value_error();
    ignore = static_cast<int64_t>(*x);
  }
  auto data = read_array_data(args[0], cells, false);
  if (!data) return fail(std::move(data.error()));
  bool scan_by_column = false;
  if (args.size() >= 3) {
    auto v = eval_formula_expr(args[2], cells);
    if (!v) return v;
    scan_by_column = formula_value_is_truthy(*v);
  }
  std::vector<Value> ordered = reorder_column_major(std::move(data->values), data->rows, data->cols, scan_by_column);
  return grid_into_value(tocol_ignore_filter(std::move(ordered), ignore), selector.flag ? 1 : 0);
}

// WRAPROWS (selector flag set) and WRAPCOLS: the values in lines of wrap_count, the last line
// padded with the pad argument (#N/A when there is none); WRAPCOLS fills its lines as columns.
FormulaResult fn_wrap(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const bool wrap_rows = selector.flag;
  const std::string_view name = wrap_rows ? "WRAPROWS" : "WRAPCOLS";
  // The values to wrap are one row or one column; a block of several of each is #VALUE!.
  auto grid = read_value_grid(args[0], cells, false);
  if (!grid) return fail(std::move(grid.error()));
  const Shape shape = shape_holding(Shape{grid->rows, grid->cols}, grid->values.size());
  if (shape.rows > 1 && shape.cols > 1) return Value::error(ErrorCode::Value);
  const std::optional<std::vector<Value>> values(std::move(grid->values));
  auto x = eval_number_arg(args[1], cells);
  if (!x) return fail(std::move(x.error()));
  uint64_t n = 0;
  if (*x >= 18446744073709551616.0) {
    n = std::numeric_limits<uint64_t>::max();
  } else if (*x >= 1) {  // negative numbers, fractions below 1 and NaN truncate to 0
    n = static_cast<uint64_t>(*x);
  }
  if (n == 0) return Value::error(ErrorCode::Num);
  Value pad = Value::error(ErrorCode::NA);
  if (arg_given(args, 2)) {
    auto p = eval_formula_expr(args[2], cells);
    if (!p) return p;
    pad = std::move(*p);
  }
  const std::vector<Value>& v = *values;
  const uint64_t p = v.size();
  const uint64_t lines = p / n + (p % n != 0 ? 1 : 0);
  // The last line is padded up to wrap_count, so a large wrap_count asks for that many values.
  const unsigned __int128 count = static_cast<unsigned __int128>(lines) * n;
  if (count > array_result_limit()) return fail(array_result_limit_message(name, count));
  if (count == 0) return Value();  // no values: no lines, however long a line would be
  std::vector<Value> out;
  out.reserve(static_cast<size_t>(count));
  if (wrap_rows) {
    for (uint64_t i = 0; i < count; ++i) out.push_back(i < p ? v[i] : pad);
  } else {
    for (uint64_t r = 0; r < n; ++r) {
      for (uint64_t c = 0; c < lines; ++c) {
        const uint64_t i = c * n + r;
        out.push_back(i < p ? v[i] : pad);
      }
    }
  }
  return grid_into_value(std::move(out), wrap_rows ? n : lines);
}

FormulaResult fn_transpose(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  const FormulaExpr& arg = args[0];
  if (arg.is(FormulaExprKind::Range)) {
    // Read straight from the cells, column by column of the rectangle, without the range-size
    // limit of an argument read; the result bound stands in for it.
    const RangeRect rect = range_rect(arg);
    const uint64_t count = rect.cell_count();
    if (count > array_result_limit()) return fail(array_result_limit_message("TRANSPOSE", count));
    std::vector<Value> out;
    out.reserve(static_cast<size_t>(count));
    for (uint64_t c = 0; c < rect.cols(); ++c) {
      for (uint64_t r = 0; r < rect.rows(); ++r) {
        out.push_back(read_cell_value(cells, static_cast<uint32_t>(rect.first_row + r),
                                      static_cast<uint32_t>(rect.first_col + c)));
      }
    }
    return grid_into_value(std::move(out), rect.rows());
  }
  auto v = eval_formula_expr(arg, cells);
  if (!v) return v;
  if (!v->is_array()) return v;
  const Shape shape = formula_value_shape(arg, *v, cells);
  std::vector<Value> in = v->take_array();
  const size_t rows = shape.rows;
  const size_t cols = shape.cols;
  if (rows == 0 || cols == 0 || cols > in.size() / rows || rows * cols != in.size()) return value_error();
  std::vector<Value> out;
  out.reserve(in.size());
  for (size_t c = 0; c < cols; ++c) {
    for (size_t r = 0; r < rows; ++r) out.push_back(std::move(in[r * cols + c]));
  }
  return grid_into_value(std::move(out), rows);
}

// A TRIMRANGE mode: 0 to 3 (1 trims leading lines, 2 trailing ones); 3 when the argument is absent.
Result<int> trimrange_mode_arg(const FormulaExpr* arg, std::string_view which, const SheetCells& cells) {
  if (arg == nullptr) return 3;
  auto x = eval_number_arg(*arg, cells);
  if (!x) return fail(std::move(x.error()));
  if (!std::isfinite(*x) || std::trunc(*x) != *x || *x < 0 || *x > 3) return fail(fmt::format(kMsgTrimMode, which));
  return static_cast<int>(*x);
}

FormulaResult fn_trimrange(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto data = read_array_data(args[0], cells, false);
  if (!data) return fail(std::move(data.error()));
  const size_t rows = data->rows;
  const size_t cols = data->cols;
  const std::vector<Value>& v = data->values;
  if (rows == 0 || cols == 0 || cols > v.size() / rows || rows * cols != v.size()) return Value();
  auto row_mode = trimrange_mode_arg(arg_given(args, 1) ? &args[1] : nullptr, "trim_rows", cells);
  if (!row_mode) return fail(std::move(row_mode.error()));
  auto col_mode = trimrange_mode_arg(arg_given(args, 2) ? &args[2] : nullptr, "trim_cols", cells);
  if (!col_mode) return fail(std::move(col_mode.error()));

  const auto blank_row = [&](size_t r, size_t c0, size_t c1) {
    for (size_t c = c0; c < c1; ++c) {
      if (!v[r * cols + c].is_empty()) return false;
    }
    return true;
  };
  const auto blank_col = [&](size_t c, size_t r0, size_t r1) {
    for (size_t r = r0; r < r1; ++r) {
      if (!v[r * cols + c].is_empty()) return false;
    }
    return true;
  };
  size_t top = 0;
  size_t bottom = rows;
  if (*row_mode & 1) {
    while (top < rows && blank_row(top, 0, cols)) ++top;
    if (top == rows) return Value();
  }
  if (*row_mode & 2) {
    while (bottom > top && blank_row(bottom - 1, 0, cols)) --bottom;
  }
  size_t left = 0;
  size_t right = cols;
  if (*col_mode & 1) {
    while (left < cols && blank_col(left, top, bottom)) ++left;
    if (left == cols) return Value();
  }
  if (*col_mode & 2) {
    while (right > left && blank_col(right - 1, top, bottom)) --right;
  }
  return grid_into_value(grid_sub_block(v, cols, top, bottom, left, right), right - left);
}

constexpr FunctionEntry kArrayReshapeFunctions[] = {
    {"TAKE", Arity::between(2, 3), fn_take_drop, {.flag = true}},
    {"DROP", Arity::between(2, 3), fn_take_drop, {.flag = false}},
    {"EXPAND", Arity::between(2, 4), fn_expand},
    {"CHOOSECOLS", Arity::at_least(2), fn_choose_cols_rows, {.name = "CHOOSECOLS"}},
    {"CHOOSEROWS", Arity::at_least(2), fn_choose_cols_rows, {.name = "CHOOSEROWS"}},
    {"TOCOL", Arity::between(1, 3), fn_tocol_torow, {.flag = true}},
    {"TOROW", Arity::between(1, 3), fn_tocol_torow, {.flag = false}},
    {"WRAPCOLS", Arity::custom(2, Arity::kUnbounded, kMsgWrapColsArity), fn_wrap, {.flag = false}},
    {"WRAPROWS", Arity::custom(2, Arity::kUnbounded, kMsgWrapRowsArity), fn_wrap, {.flag = true}},
    {"TRANSPOSE", Arity::custom(1, Arity::kUnbounded, kMsgTransposeArity), fn_transpose},
    {"TRIMRANGE", Arity::between(1, 3), fn_trimrange},
};

}  // namespace

FunctionTable array_reshape_functions() { return kArrayReshapeFunctions; }

}  // namespace vorpane
