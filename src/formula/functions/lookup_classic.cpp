// MATCH, LOOKUP, VLOOKUP and HLOOKUP. Their approximate modes share one bisection over keys taken
// to be sorted, which passes over blanks and keys of another kind than the lookup value's
// (approximate_bisect). Range keys are read where they lie and never copied: an approximate lookup
// reads about log2 of its keys, an exact one scans its key line in place.
#include "formula/arg_collect.h"
#include "formula/formula_cells.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/lookup_search.h"
#include "formula/result_shapes.h"
#include "types/coercion.h"
#include "workbook/sheet_cells.h"

#include <cmath>
#include <optional>

namespace vorpane {
namespace {

constexpr char kMsgMatchArity[] = "MATCH requires 2 or 3 arguments";
constexpr char kMsgLookupArity[] = "LOOKUP requires 2 or 3 arguments";
constexpr char kMsgVLookupArity[] = "VLOOKUP requires 3 or 4 arguments";
constexpr char kMsgHLookupArity[] = "HLOOKUP requires 3 or 4 arguments";
constexpr char kMsgVLookupTable[] = "VLOOKUP: table argument must be a range";
constexpr char kMsgHLookupTable[] = "HLOOKUP: table argument must be a range";

bool is_two_dimensional(const FormulaExpr& e) {
  if (!e.is(FormulaExprKind::Range)) return false;
  const RangeRect rect = range_rect(e);
  return rect.rows() > 1 && rect.cols() > 1;
}

// MATCH's match_type: an Integer -1, 0 or 1, or a Float equal to one of them; an argument written
// empty is 0 (exact). Nothing otherwise.
std::optional<int> match_type_of(const Value& v) {
  double x = 0;
  if (v.is_empty()) return 0;
  if (v.is_integer()) {
    x = static_cast<double>(v.as_integer());
  } else if (v.is_float()) {
    x = v.as_float();
  } else {
    return std::nullopt;
  }
  if (x == -1.0 || x == 0.0 || x == 1.0) return static_cast<int>(x);
  return std::nullopt;
}

// The error a lookup array of one value holds in place of keys (a name nothing defines); nothing
// otherwise.
std::optional<Value> single_error(const ArgValues& values) {
  if (values.size() != 1 || !values.at(0).is_error()) return std::nullopt;
  return values.at(0);
}

FormulaResult fn_match(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto lookup = eval_formula_expr(args[0], cells);
  if (!lookup || lookup->is_error()) return lookup;
  if (is_two_dimensional(args[1])) return Value::error(ErrorCode::Value);
  // A range is read where it lies: the bisection reads a few of its cells whatever its size.
  const bool range = args[1].is(FormulaExprKind::Range);
  std::optional<ArgValues> values;
  if (!range) {
    auto opened = ArgValues::open(args[1], cells);
    if (!opened) return fail(std::move(opened.error()));
    values = std::move(*opened);
    if (const std::optional<Value> error = single_error(*values)) return *error;
  }
  int type = 1;
  if (args.size() == 3) {
    auto t = eval_formula_expr(args[2], cells);
    if (!t) return t;
    const auto parsed = match_type_of(*t);
    if (!parsed) return Value::error(ErrorCode::Value);
    type = *parsed;
  }
  if (type == 0) {
    if (range) {
      auto opened = ArgValues::open(args[1], cells);
      if (!opened) return fail(std::move(opened.error()));
      values = std::move(*opened);
    }
    std::optional<size_t> p;
    if (!lookup_wildcard_pattern(*lookup)) {
      ArgValues::Reader reader(*values);
      const LookupEquality equal(*lookup);
      p = find_in_windows(reader, values->size(), false, [&](auto v, size_t n) { return equal.window(v, n); });
    } else {
      p = match_exact_position_in([&](auto&& f) { return values->each(f); }, *lookup);
    }
    if (!p) return Value::error(ErrorCode::NA);
    return Value::integer(static_cast<int64_t>(*p) + 1);
  }
  std::optional<uint64_t> found;
  if (range) {
    found = approximate_bisect(LookupKeyLine(cells, range_rect(args[1])), *lookup, type == 1);
  } else {
    const std::vector<Value> keys = values->to_list();
    found = approximate_bisect(LookupKeyLine(keys), *lookup, type == 1);
  }
  if (!found) return Value::error(ErrorCode::NA);
  return Value::integer(static_cast<int64_t>(*found) + 1);
}

// The (rows, columns) of a LOOKUP vector: a range's own counts, anything else one column of its
// values. Also hands back the values of an evaluated expression so it is not evaluated twice.
struct VectorShape {
  uint64_t rows = 0;
  uint64_t cols = 0;
  std::optional<std::vector<Value>> values;
};

Result<VectorShape> vector_shape(const FormulaExpr& e, const SheetCells& cells) {
  if (e.is(FormulaExprKind::Range)) {
    const RangeRect rect = range_rect(e);
    return VectorShape{rect.rows(), rect.cols(), std::nullopt};
  }
  auto values = eval_arg_values(e, cells);
  if (!values) return fail(std::move(values.error()));
  const uint64_t n = values->size();
  return VectorShape{n, 1, std::move(*values)};
}

// The element at a position of a LOOKUP vector: a range's cell read where it lies.
Value vector_element(const FormulaExpr& e, const VectorShape& shape, uint64_t i, const SheetCells& cells) {
  if (shape.values) return (*shape.values)[i];
  const RangeRect rect = range_rect(e);
  return shape.rows == 1 ? read_cell_value(cells, rect.first_row, static_cast<uint32_t>(rect.first_col + i))
                         : read_cell_value(cells, static_cast<uint32_t>(rect.first_row + i), rect.first_col);
}

// LOOKUP's array form, over a block of several rows and columns: the keys are its first column and
// the answer comes from its last, or its first and last rows when it is wider than tall.
FormulaResult lookup_in_block(const Value& lookup, const FormulaExpr& block, const ValueGrid* computed,
                              const SheetCells& cells) {
  if (computed == nullptr) {
    const RangeRect rect = range_rect(block);
    const bool by_row = rect.cols() > rect.rows();
    const auto found = approximate_bisect(
        LookupKeyLine(cells, rect.first_row, rect.first_col, by_row, by_row ? rect.cols() : rect.rows()), lookup, true);
    if (!found) return Value::error(ErrorCode::NA);
    const auto k = static_cast<uint32_t>(*found);
    return by_row ? read_cell_value(cells, rect.last_row, rect.first_col + k)
                  : read_cell_value(cells, rect.first_row + k, rect.last_col);
  }
  const size_t rows = computed->rows;
  const size_t cols = computed->cols;
  const bool by_row = cols > rows;
  const size_t n = by_row ? cols : rows;
  std::vector<Value> keys;
  keys.reserve(n);
  for (size_t k = 0; k < n; ++k) keys.push_back(computed->values[by_row ? k : k * cols]);
  const auto found = approximate_bisect(LookupKeyLine(keys), lookup, true);
  if (!found) return Value::error(ErrorCode::NA);
  const auto k = static_cast<size_t>(*found);
  return by_row ? computed->values[(rows - 1) * cols + k] : computed->values[k * cols + cols - 1];
}

FormulaResult fn_lookup(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto lookup = eval_formula_expr(args[0], cells);
  if (!lookup || lookup->is_error()) return lookup;
  // Without a result vector, a block of several rows and columns is looked up in the array form;
  // a computed key argument is evaluated once, for its shape and its keys alike.
  std::optional<VectorShape> computed_keys;
  if (args.size() == 2) {
    if (is_two_dimensional(args[1])) return lookup_in_block(*lookup, args[1], nullptr, cells);
    if (!args[1].is(FormulaExprKind::Range) && !args[1].is(FormulaExprKind::CellRef)) {
      auto grid = read_value_grid(args[1], cells, true);
      if (!grid) return fail(std::move(grid.error()));
      const Shape s = shape_holding(Shape{grid->rows, grid->cols}, grid->values.size());
      if (s.rows > 1 && s.cols > 1) {
        grid->rows = s.rows;
        grid->cols = s.cols;
        return lookup_in_block(*lookup, args[1], &*grid, cells);
      }
      computed_keys = VectorShape{grid->values.size(), 1, std::move(grid->values)};
    }
  }
  auto key_shape = computed_keys ? Result<VectorShape>(std::move(*computed_keys)) : vector_shape(args[1], cells);
  if (!key_shape) return fail(std::move(key_shape.error()));
  if (key_shape->values && key_shape->values->size() == 1 && key_shape->values->front().is_error()) {
    return key_shape->values->front();
  }
  if (key_shape->rows > 1 && key_shape->cols > 1) return Value::error(ErrorCode::Value);
  std::optional<VectorShape> result_shape;
  if (args.size() == 3) {
    auto shape = vector_shape(args[2], cells);
    if (!shape) return fail(std::move(shape.error()));
    if (shape->rows != key_shape->rows || shape->cols != key_shape->cols) return Value::error(ErrorCode::Value);
    result_shape = std::move(*shape);
  }
  const auto found = key_shape->values ? approximate_bisect(LookupKeyLine(*key_shape->values), *lookup, true)
                                       : approximate_bisect(LookupKeyLine(cells, range_rect(args[1])), *lookup, true);
  if (!found) return Value::error(ErrorCode::NA);
  // Without a result vector the answer is the key itself.
  if (result_shape) return vector_element(args[2], *result_shape, *found, cells);
  return vector_element(args[1], *key_shape, *found, cells);
}

// VLOOKUP and HLOOKUP over a computed table (SORT(...), CHOOSE({1,2}, ...), a LET name): the same
// index checks and matching as over a range, on the array's values.
FormulaResult table_lookup_in_array(const Value& lookup, Value table, FormulaArgs args, const SheetCells& cells,
                                    bool horizontal) {
  size_t cols = table.array_cols();
  std::vector<Value> values = table.take_array();
  if (cols == 0) cols = values.size();  // a flat list is one row
  const size_t rows = cols == 0 ? 0 : values.size() / cols;
  auto index_value = eval_formula_expr(args[2], cells);
  if (!index_value) return index_value;
  const auto index_number = lookup_key_number(*index_value);
  if (!index_number || !std::isfinite(*index_number) || std::trunc(*index_number) != *index_number ||
      *index_number < 1 || *index_number > 2147483647.0) {
    return Value::error(ErrorCode::Value);
  }
  const auto index = static_cast<size_t>(*index_number);
  if (index > (horizontal ? rows : cols)) return Value::error(ErrorCode::Ref);
  bool approximate = true;
  if (args.size() == 4) {
    auto range_lookup = eval_formula_expr(args[3], cells);
    if (!range_lookup) return range_lookup;
    approximate = formula_value_is_truthy(*range_lookup);
  }
  const size_t n = horizontal ? cols : rows;
  std::vector<Value> keys;
  keys.reserve(n);
  for (size_t k = 0; k < n; ++k) keys.push_back(horizontal ? values[k] : values[k * cols]);
  std::optional<uint64_t> found;
  if (approximate) {
    found = approximate_bisect(LookupKeyLine(keys), lookup, true);
  } else if (const auto p = match_exact_position(keys, lookup)) {
    found = *p;
  }
  if (!found) return Value::error(ErrorCode::NA);
  const size_t k = static_cast<size_t>(*found);
  return horizontal ? values[(index - 1) * cols + k] : values[k * cols + index - 1];
}

// VLOOKUP (selector flag clear) and HLOOKUP (flag set).
FormulaResult fn_table_lookup(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const bool horizontal = selector.flag;
  auto lookup = eval_formula_expr(args[0], cells);
  if (!lookup || lookup->is_error()) return lookup;
  const FormulaExpr& table = args[1];
  // A single cell is a table of one row and one column.
  const bool single_cell = table.is(FormulaExprKind::CellRef);
  if (!single_cell && !table.is(FormulaExprKind::Range)) {
    auto value = eval_formula_expr(table, cells);
    if (!value) return value;
    // An error in place of the table (a name nothing defines) is the answer.
    if (value->is_error()) return value;
    if (!value->is_array()) return fail(horizontal ? kMsgHLookupTable : kMsgVLookupTable);
    return table_lookup_in_array(*lookup, std::move(*value), args, cells, horizontal);
  }
  // Corners as written: keys run from the first corner towards the second.
  const int64_t first_row = table.row1();
  const int64_t last_row = single_cell ? first_row : table.row2();
  const int64_t first_col = table.col1();
  const int64_t last_col = single_cell ? first_col : table.col2();
  auto index_value = eval_formula_expr(args[2], cells);
  if (!index_value) return index_value;
  const auto index_number = lookup_key_number(*index_value);
  if (!index_number || !std::isfinite(*index_number) || std::trunc(*index_number) != *index_number ||
      *index_number < -2147483648.0 || *index_number > 2147483647.0 || *index_number < 1) {
    return Value::error(ErrorCode::Value);
  }
  const auto index = static_cast<int64_t>(*index_number);
  const auto beyond_table = [&] {
    return horizontal ? index > last_row - first_row + 1 : first_col + index - 1 > last_col;
  };
  if (horizontal && beyond_table()) return Value::error(ErrorCode::Ref);
  bool approximate = true;
  if (args.size() == 4) {
    auto range_lookup = eval_formula_expr(args[3], cells);
    if (!range_lookup) return range_lookup;
    approximate = formula_value_is_truthy(*range_lookup);
  }
  if (!horizontal && beyond_table()) return Value::error(ErrorCode::Ref);

  // Key k (0-based along the keys) and the answer at key k.
  const int64_t first_key = horizontal ? first_col : first_row;
  const int64_t last_key = horizontal ? last_col : last_row;
  const auto answer_at = [&](int64_t k) -> Value {
    const int64_t pos = first_key + k;
    return horizontal ? read_cell_value(cells, static_cast<uint32_t>(first_row + index - 1), static_cast<uint32_t>(pos))
                      : read_cell_value(cells, static_cast<uint32_t>(pos), static_cast<uint32_t>(first_col + index - 1));
  };
  const int64_t n = last_key >= first_key ? last_key - first_key + 1 : 0;

  if (!approximate) {
    // The key line read where it lies, front to back, until the first equal key (or the first
    // text a wildcard lookup text matches).
    std::optional<int64_t> hit;
    if (n > 0) {
      const auto first = static_cast<uint32_t>(first_key);
      const auto last = static_cast<uint32_t>(last_key);
      const CellRect line = horizontal ? CellRect{static_cast<uint32_t>(first_row), first, static_cast<uint32_t>(first_row), last}
                                       : CellRect{first, static_cast<uint32_t>(first_col), last, static_cast<uint32_t>(first_col)};
      RectCursor reader(&cells, line);
      std::optional<uint64_t> p;
      if (const auto pattern = lookup_wildcard_pattern(*lookup)) {
        p = find_in_windows(reader, static_cast<uint64_t>(n), false, [&](auto v, size_t count) {
          return criterion_detail::window_bits(v, count, criterion_detail::window_mask(count), [&](const Value& x) {
            return x.is_str() && wildcard_match_upper(x.as_str(), *pattern);
          });
        });
      } else {
        const LookupEquality equal(*lookup);
        p = find_in_windows(reader, static_cast<uint64_t>(n), false,
                            [&](auto v, size_t count) { return equal.window(v, count); });
      }
      if (p) hit = static_cast<int64_t>(*p);
    }
    if (!hit) return Value::error(ErrorCode::NA);
    return answer_at(*hit);
  }
  const LookupKeyLine keys(cells, static_cast<uint32_t>(horizontal ? first_row : first_key),
                           static_cast<uint32_t>(horizontal ? first_key : first_col), horizontal, static_cast<uint64_t>(n));
  const auto found = approximate_bisect(keys, *lookup, true);
  if (!found) return Value::error(ErrorCode::NA);
  return answer_at(static_cast<int64_t>(*found));
}

constexpr FunctionEntry kClassicLookupFunctions[] = {
    {"MATCH", Arity::custom(2, 3, kMsgMatchArity), fn_match},
    {"LOOKUP", Arity::custom(2, 3, kMsgLookupArity), fn_lookup},
    {"VLOOKUP", Arity::custom(3, 4, kMsgVLookupArity), fn_table_lookup, {.flag = false}},
    {"HLOOKUP", Arity::custom(3, 4, kMsgHLookupArity), fn_table_lookup, {.flag = true}},
};

}  // namespace

FunctionTable lookup_classic_functions() { return kClassicLookupFunctions; }

}  // namespace vorpane
