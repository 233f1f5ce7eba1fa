/*
 * Works out how many rows and columns a formula expression's result has, and reads arguments as a
 * flat list of values together with those dimensions. formula_expr_shape, with the helpers behind
 * it, estimates: a failed evaluation falls back to one, or to a single row as long as the caller's
 * hint. array_call_shape and read_value_grid instead pass errors on. The two sides call each
 * other, since an operand's shape may need its values and a grid without a width of its own takes
 * its shape from the expression. Nothing is cached, so asking for a shape can evaluate parts of
 * the formula again.
 */
#include "formula/result_shapes.h"

#include "formula/arg_collect.h"
#include "formula/evaluation_limits.h"
#include "formula/formula_eval.h"
#include "formula/functions/lookup_reference.h"
#include "formula/numeric_folds.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgSequenceArity[] = "SEQUENCE requires 1 to 4 arguments";
constexpr char kMsgSequenceDimension[] = "SEQUENCE dimensions must be positive integers";

constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();

// Folds only ASCII letters of the call's name, so `upper` must already be in capitals: "hstack"
// matches "HSTACK", but a lower-case `upper` would never match.
bool name_is(const FormulaExpr& call, std::string_view upper) {
  const std::string& name = call.name();
  if (name.size() != upper.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Compares before adding, because an unsigned sum would wrap to a small number instead of staying
// at the limit.
size_t saturating_add(size_t a, size_t b) { return a > kSizeMax - b ? kSizeMax : a + b; }

// The bound is 2^64, the first double too large for a 64-bit size; casting it or anything above
// would be undefined. Callers rule out NaN and negative numbers beforehand.
size_t float_to_size(double x) {
  if (x >= 18446744073709551616.0) return kSizeMax;
  return static_cast<size_t>(x);
}

// The number of flattened values of an argument; a failure counts as none.
size_t flattened_count(const FormulaExpr& arg, const SheetCells& cells) {
  auto values = flattened_arg_values(arg, cells);
  return values ? values->size() : 0;
}

// A shape only for an operand with at least two values. A single value or a failure gives nothing,
// which lets the caller try the other operand.
std::optional<Shape> operand_shape(const FormulaExpr& operand, const SheetCells& cells) {
  auto grid = read_value_grid(operand, cells, true);
  if (!grid || grid->values.size() < 2) return std::nullopt;
  return Shape{grid->rows, grid->cols};
}

// SEQUENCE and RANDARRAY: the size that one dimension argument asks for, at least 1.
size_t dimension(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return 1;
  // Negative integers are caught before the cast, which would turn them into huge sizes. Zero is
  // raised to 1.
  if (v->is_integer()) return v->as_integer() < 0 ? 1 : std::max<size_t>(static_cast<size_t>(v->as_integer()), 1);
  if (v->is_float()) {
    const double x = v->as_float();
    if (!std::isfinite(x) || x < 0) return 1;
    // The fraction is dropped first: 2.9 asks for 2, while 0.4 becomes 0 and is raised to 1.
    return std::max<size_t>(float_to_size(std::trunc(x)), 1);
  }
  return 1;
}

// Only a positive whole number gives a square: 3 and 3.0 give 3 by 3, whereas 0, 2.5 or a failed
// evaluation give 1 by 1.
Shape munit_shape(FormulaArgs args, const SheetCells& cells) {
  if (args.empty()) return {1, 1};
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return {1, 1};
  if (v->is_integer() && v->as_integer() > 0) {
    const auto n = static_cast<size_t>(v->as_integer());
    return {n, n};
  }
  if (v->is_float()) {
    const double x = v->as_float();
    if (std::isfinite(x) && x > 0 && std::trunc(x) == x) {
      const size_t n = float_to_size(x);
      return {n, n};
    }
  }
  return {1, 1};
}

// Sizes add up along the stacking direction and the largest counts across it. With A1:A3 (3 by 1)
// and B1:C2 (2 by 2), stacking horizontally gives 3 rows and 3 columns, vertically 5 rows and 2
// columns.
Shape stack_shape(FormulaArgs args, const SheetCells& cells, bool horizontal) {
  if (args.empty()) return {1, 1};
  size_t longest = 0;
  size_t total = 0;
  for (const FormulaExpr& arg : args) {
    const Shape s = formula_expr_shape(arg, cells, flattened_count(arg, cells));
    longest = std::max(longest, horizontal ? s.rows : s.cols);
    total = saturating_add(total, horizontal ? s.cols : s.rows);
  }
  // An argument that fails to evaluate can have a hint of 0 and so no columns; both sides are kept
  // at 1 or more.
  longest = std::max<size_t>(longest, 1);
  total = std::max<size_t>(total, 1);
  return horizontal ? Shape{longest, total} : Shape{total, longest};
}

// `hint` is the number of values the call is taken to give. It becomes the length of a single row
// for functions not handled here, and for a TRANSPOSE whose argument is absent or unreadable.
Shape call_shape(const FormulaExpr& call, const SheetCells& cells, size_t hint) {
  const FormulaArgs args = call.args();
  if (name_is(call, "MUNIT")) return munit_shape(args, cells);
  if (name_is(call, "HSTACK")) return stack_shape(args, cells, true);
  if (name_is(call, "VSTACK")) return stack_shape(args, cells, false);
  if (name_is(call, "SEQUENCE") || name_is(call, "RANDARRAY")) {
    if (args.empty()) return {1, 1};
    return {dimension(args[0], cells), args.size() >= 2 ? dimension(args[1], cells) : 1};
  }
  if (name_is(call, "TRANSPOSE")) {
    if (args.empty()) return {1, hint};
    auto grid = read_value_grid(args[0], cells, false);
    if (!grid) return {1, hint};
    return {grid->cols, grid->rows};
  }
  if (name_is(call, "LINEST") || name_is(call, "LOGEST")) {
    if (args.size() < 2) return {1, 2};
    const Shape x = formula_expr_shape(args[1], cells, flattened_count(args[1], cells));
    // One column per column of x plus one for the constant, without wrapping at the limit. For x
    // in B1:C9 and a true fourth argument the result is 5 by 3.
    const size_t cols = x.cols == kSizeMax ? kSizeMax : x.cols + 1;
    size_t rows = 1;
    if (args.size() >= 4) {
      auto stats = eval_formula_expr(args[3], cells);
      if (stats && formula_value_is_truthy(*stats)) rows = 5;
    }
    return {rows, cols};
  }
  if (name_is(call, "TREND") || name_is(call, "GROWTH")) {
    if (args.size() < 3) return {1, 1};
    return formula_expr_shape(args[2], cells, flattened_count(args[2], cells));
  }
  return {1, hint};
}

// The strict counterpart of dimension: 0, -1 and 2.5 are errors here rather than being adjusted,
// and evaluation errors reach the caller.
Result<uint32_t> sequence_dimension(const FormulaExpr& arg, const SheetCells& cells) {
  if (arg.is(FormulaExprKind::Missing)) return 1;  // left out: one
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  auto n = formula_value_to_number(*v);
  if (!n) return fail(std::move(n.error()));
  if (!std::isfinite(*n) || *n <= 0 || std::trunc(*n) != *n) return fail(kMsgSequenceDimension);
  // Checked before the cast, since converting a double beyond the 32-bit range is undefined.
  if (*n > 4294967295.0) return fail(fmt::format(kMsgDimensionTooLarge, "SEQUENCE"));
  return static_cast<uint32_t>(*n);
}

// Counts in 64 bits because 0 to 4294967295 spans 4294967296 positions, one more than the return
// type holds; that case is clamped.
uint32_t span_count(uint32_t a, uint32_t b) {
  if (b <= a) return 1;
  const uint64_t n = uint64_t{b} - a + 1;
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
}

}  // namespace

// Replaces each array among the values by its elements, in place and in order. One pass only: the
// elements are not examined again. Without arrays the evaluated list is returned as it came.
Result<std::vector<Value>> flattened_arg_values(const FormulaExpr& arg, const SheetCells& cells) {
  auto values = eval_arg_values(arg, cells);
  if (!values) return values;
  bool nested = false;
  for (const Value& v : *values) nested = nested || v.is_array() || v.is_vba_array();
  if (!nested) return values;
  std::vector<Value> out;
  out.reserve(values->size());
  for (Value& v : *values) {
    if (v.is_array() || v.is_vba_array()) {
      for (Value& element : value_into_values(std::move(v))) out.push_back(std::move(element));
    } else {
      out.push_back(std::move(v));
    }
  }
  return out;
}

Shape formula_expr_shape(const FormulaExpr& expr, const SheetCells& cells, size_t hint) {
  switch (expr.kind()) {
    case FormulaExprKind::Range: {
      // The ends may come in either order: rows 5 and 2 span 4. Widening before adding 1 keeps a
      // full 32-bit span from wrapping where size_t has 64 bits.
      const auto span = [](uint32_t a, uint32_t b) { return static_cast<size_t>(a > b ? a - b : b - a) + 1; };
      return {span(expr.row1(), expr.row2()), span(expr.col1(), expr.col2())};
    }
    case FormulaExprKind::Binary:
      // The left operand wins if it has several values, so A1:A3*2 and 2*A1:A3 are both 3 by 1.
      // The operands are evaluated to find this out.
      if (auto s = operand_shape(expr.left(), cells)) return *s;
      if (auto s = operand_shape(expr.right(), cells)) return *s;
      return {1, hint};
    case FormulaExprKind::Call:
      return call_shape(expr, cells, hint);
    default:
      return {1, hint};
  }
}

// Has three outcomes: an error, an empty optional when evaluation yields fewer than two values, or
// a shape. References, ranges and SEQUENCE are answered without producing their values.
Result<std::optional<CountShape>> array_call_shape(const FormulaExpr& expr, const SheetCells& cells) {
  switch (expr.kind()) {
    case FormulaExprKind::CellRef:
      return std::optional<CountShape>(CountShape{1, 1});
    case FormulaExprKind::Range:
      return std::optional<CountShape>(CountShape{span_count(expr.row1(), expr.row2()), span_count(expr.col1(), expr.col2())});
    case FormulaExprKind::Call: {
      const FormulaArgs args = expr.args();
      if (name_is(expr, "SEQUENCE")) {
        if (args.empty() || args.size() > 4) return fail(kMsgSequenceArity);
        auto rows = sequence_dimension(args[0], cells);
        if (!rows) return fail(std::move(rows.error()));
        uint32_t cols = 1;
        if (args.size() >= 2) {
          auto c = sequence_dimension(args[1], cells);
          if (!c) return fail(std::move(c.error()));
          cols = *c;
        }
        return std::optional<CountShape>(CountShape{*rows, cols});
      }
      if (name_is(expr, "TRANSPOSE") && args.size() == 1) {
        // Swaps the inner shape, so TRANSPOSE(SEQUENCE(4,2)) is 2 by 4. An inner error or missing
        // shape is passed on unchanged.
        auto inner = array_call_shape(args[0], cells);
        if (!inner) return inner;
        if (!*inner) return inner;
        return std::optional<CountShape>(CountShape{(*inner)->cols, (*inner)->rows});
      }
      break;
    }
    default:
      break;
  }
  // Any other expression: the shape of its value, evaluated once.
  auto grid = read_value_grid(expr, cells, true);
  if (!grid) return fail(std::move(grid.error()));
  if (grid->values.size() < 2) return std::optional<CountShape>();
  const auto clamp = [](size_t n) {
    return static_cast<uint32_t>(std::min<size_t>(n, std::numeric_limits<uint32_t>::max()));
  };
  return std::optional<CountShape>(CountShape{clamp(grid->rows), clamp(grid->cols)});
}

// An array's own column count takes precedence: 6 values in 3 columns are 2 by 3. A count of 0
// means no width is recorded, and the expression decides with the element count as hint.
Shape formula_value_shape(const FormulaExpr& expr, const Value& value, const SheetCells& cells) {
  if (!value.is_array()) {
    if (value.is_vba_array()) return formula_expr_shape(expr, cells, value.as_vba_array().elements.size());
    return {1, 1};
  }
  const size_t n = value.as_array().size();
  if (const uint32_t cols = value.array_cols(); cols != 0) return {n / cols, cols};
  return formula_expr_shape(expr, cells, n);
}

Result<ValueGrid> read_value_grid(const FormulaExpr& arg, const SheetCells& cells, bool flatten) {
  if (is_offset_call(arg) && arg.args().size() >= 3) {
    // The reference it designates, as tall and wide as it asks.
    uint64_t width = 0;
    auto values = resolve_offset_reference(arg.args(), cells, &width);
    if (!values) return fail(std::move(values.error()));
    if (width == 0 || values->size() % width != 0) return ValueGrid{std::move(*values), 1, values->size()};
    const size_t rows = values->size() / width;
    return ValueGrid{std::move(*values), rows, static_cast<size_t>(width)};
  }
  if (arg.is(FormulaExprKind::Range) || is_offset_call(arg)) {
    auto values = flatten ? flattened_arg_values(arg, cells) : eval_arg_values(arg, cells);
    if (!values) return fail(std::move(values.error()));
    // The shape and the single-value flag are taken before the values are moved into the grid, as
    // both need the count.
    const Shape s = formula_expr_shape(arg, cells, values->size());
    const bool one_cell = values->size() == 1;
    return ValueGrid{std::move(*values), s.rows, s.cols, one_cell};
  }
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  if (!v->is_array() && !v->is_vba_array()) return ValueGrid{{std::move(*v)}, 1, 1, true};
  // Must be read before the value is moved from on the next line.
  const uint32_t cols = v->is_array() ? v->array_cols() : 0;
  std::vector<Value> values = value_into_values(std::move(*v));
  bool nested = false;
  // Without `flatten`, nested arrays stay as elements and the outer width remains valid.
  if (flatten) {
    for (const Value& e : values) nested = nested || e.is_array() || e.is_vba_array();
  }
  if (nested) {
    std::vector<Value> out;
    out.reserve(values.size());
    for (Value& e : values) {
      if (e.is_array() || e.is_vba_array()) {
        for (Value& inner : value_into_values(std::move(e))) out.push_back(std::move(inner));
      } else {
        out.push_back(std::move(e));
      }
    }
    values = std::move(out);
  }
  // Opening nested arrays changes the number of values, so the recorded width no longer applies
  // and the shape comes from the expression instead.
  if (cols != 0 && !nested) {
    const size_t rows = values.size() / cols;
    return ValueGrid{std::move(values), rows, cols};
  }
  const Shape s = formula_expr_shape(arg, cells, values.size());
  return ValueGrid{std::move(values), s.rows, s.cols};
}

// One grid per argument, in argument order; the first failure ends the collection and discards the
// grids read so far.
Result<std::vector<ValueGrid>> collect_value_grids(FormulaArgs args, const SheetCells& cells) {
  std::vector<ValueGrid> out;
  out.reserve(args.size());
  for (const FormulaExpr& arg : args) {
    auto grid = read_value_grid(arg, cells, true);
    if (!grid) return fail(std::move(grid.error()));
    out.push_back(std::move(*grid));
  }
  return out;
}

// Keeps one entry per value, so positions still match: 2.0 becomes 2, while 2.5 and non-numbers
// become empty entries.
std::vector<std::optional<int64_t>> values_to_whole_numbers(std::vector<Value> values) {
  std::vector<std::optional<int64_t>> out;
  out.reserve(values.size());
  for (const Value& v : values) {
    if (v.is_integer()) {
      out.emplace_back(v.as_integer());
    } else if (v.is_float() && std::isfinite(v.as_float()) && std::trunc(v.as_float()) == v.as_float()) {
      const double x = v.as_float();
      // 2^63 itself does not fit in int64_t, hence >= here; -2^63 does fit, hence the strict <
      // below. Values outside are clamped, as casting them would be undefined.
      if (x >= 9223372036854775808.0) {
        out.emplace_back(std::numeric_limits<int64_t>::max());
      } else if (x < -9223372036854775808.0) {
        out.emplace_back(std::numeric_limits<int64_t>::min());
      } else {
        out.emplace_back(static_cast<int64_t>(x));
      }
    } else {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

// All or nothing: directions marked invalid give no list at all.
std::optional<std::vector<int64_t>> collect_sort_orders(const std::vector<Value>& values) {
  SortDirections directions = sort_directions_from_values(values);
  if (directions.invalid) return std::nullopt;
  return std::move(directions.directions);
}

// Expects values row by row, `stride` to a row. Stride 3, offset 1 and rows 1 up to but excluding
// 3 read indexes 4 and 7. Indexes are not checked, so the caller must keep the last row within the
// values.
std::vector<Value> copy_column_values(const std::vector<Value>& values, size_t stride, size_t offset,
                                      size_t first_row, size_t end_row) {
  std::vector<Value> out;
  // The guard keeps the unsigned subtraction from wrapping into an enormous reservation; an empty
  // or reversed row span returns an empty list.
  if (end_row > first_row) out.reserve(end_row - first_row);
  for (size_t r = first_row; r < end_row; ++r) out.push_back(values[r * stride + offset]);
  return out;
}

}  // namespace vorpane
