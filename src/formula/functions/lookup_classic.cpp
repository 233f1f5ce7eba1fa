// MATCH, LOOKUP, VLOOKUP and HLOOKUP. Their approximate modes share one rule: the keys must be in
// order (checked over every adjacent pair first) and the answer is the last qualifying key.
// VLOOKUP and HLOOKUP read their key cells where they lie and never copy the table; MATCH's exact
// scan reads its range in place too.
#include "formula/arg_collect.h"
#include "formula/formula_cells.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/lookup_search.h"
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

// The order check of the approximate modes over n keys read by key(i): a key that does not
// convert, or a NaN, is #VALUE!; a pair out of order is #N/A; nothing when the keys are in order.
template <class KeyAt>
std::optional<ErrorCode> approximate_order_error(size_t n, bool ascending, KeyAt&& key) {
  for (size_t i = 0; i + 1 < n; ++i) {
    const auto earlier = lookup_key_number(key(i));
    if (!earlier) return ErrorCode::Value;
    const auto later = lookup_key_number(key(i + 1));
    if (!later) return ErrorCode::Value;
    if (std::isnan(*earlier) || std::isnan(*later)) return ErrorCode::Value;
    if (ascending ? *later < *earlier : *later > *earlier) return ErrorCode::NA;
  }
  return std::nullopt;
}

bool is_two_dimensional(const FormulaExpr& e) {
  if (!e.is(FormulaExprKind::Range)) return false;
  const RangeRect rect = range_rect(e);
  return rect.rows() > 1 && rect.cols() > 1;
}

// MATCH's match_type: an Integer -1, 0 or 1, or a Float equal to one of them; nothing otherwise.
std::optional<int> match_type_of(const Value& v) {
  double x = 0;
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

FormulaResult fn_match(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto lookup = eval_formula_expr(args[0], cells);
  if (!lookup) return lookup;
  if (is_two_dimensional(args[1])) return Value::error(ErrorCode::Value);
  auto values = ArgValues::open(args[1], cells);
  if (!values) return fail(std::move(values.error()));
  int type = 1;
  if (args.size() == 3) {
    auto t = eval_formula_expr(args[2], cells);
    if (!t) return t;
    const auto parsed = match_type_of(*t);
    if (!parsed) return Value::error(ErrorCode::Value);
    type = *parsed;
  }
  if (type == 0) {
    if (!lookup->is_str() || lookup->as_str().find_first_of("*?~") == std::string_view::npos) {
      ArgValues::Reader reader(*values);
      const LookupEquality equal(*lookup);
      const auto p = find_in_windows(reader, values->size(), false,
                                     [&](auto v, size_t n) { return equal.window(v, n); });
      if (!p) return Value::error(ErrorCode::NA);
      return Value::integer(static_cast<int64_t>(*p) + 1);
    }
    const auto p = match_exact_position_in([&](auto&& f) { return values->each(f); }, *lookup);
    if (!p) return Value::error(ErrorCode::NA);
    return Value::integer(static_cast<int64_t>(*p) + 1);
  }
  const bool ascending = type == 1;
  const std::vector<Value> keys = values->to_list();
  if (const auto e = approximate_order_error(keys.size(), ascending, [&](size_t i) -> const Value& { return keys[i]; })) {
    return Value::error(*e);
  }
  std::optional<size_t> last;
  const auto target = lookup_key_number(*lookup);
  if (target) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto x = lookup_key_number(keys[i]);
      if (!x) continue;
      if (ascending ? *x <= *target : *x >= *target) last = i;
    }
  }
  if (!last) return Value::error(ErrorCode::NA);
  return Value::integer(static_cast<int64_t>(*last) + 1);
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

Result<std::vector<Value>> vector_values(const FormulaExpr& e, VectorShape& shape, const SheetCells& cells) {
  if (shape.values) return std::move(*shape.values);
  return eval_arg_values(e, cells);
}

FormulaResult fn_lookup(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto lookup = eval_formula_expr(args[0], cells);
  if (!lookup) return lookup;
  auto key_shape = vector_shape(args[1], cells);
  if (!key_shape) return fail(std::move(key_shape.error()));
  if (key_shape->rows > 1 && key_shape->cols > 1) return Value::error(ErrorCode::Value);
  auto keys = vector_values(args[1], *key_shape, cells);
  if (!keys) return fail(std::move(keys.error()));
  std::vector<Value> result_values;
  if (args.size() == 3) {
    auto result_shape = vector_shape(args[2], cells);
    if (!result_shape) return fail(std::move(result_shape.error()));
    if (result_shape->rows != key_shape->rows || result_shape->cols != key_shape->cols) {
      return Value::error(ErrorCode::Value);
    }
    auto values = vector_values(args[2], *result_shape, cells);
    if (!values) return fail(std::move(values.error()));
    result_values = std::move(*values);
  }
  const std::vector<Value>& k = *keys;
  if (const auto e = approximate_order_error(k.size(), true, [&](size_t i) -> const Value& { return k[i]; })) {
    return Value::error(*e);
  }
  std::optional<size_t> last;
  const auto target = lookup_key_number(*lookup);
  for (size_t i = 0; target && i < k.size(); ++i) {
    const auto x = lookup_key_number(k[i]);
    if (!x || std::isnan(*x) || std::isnan(*target) || *x > *target) break;
    last = i;
  }
  if (!last) return Value::error(ErrorCode::NA);
  // Without a result vector the answer is the key itself.
  return args.size() == 3 ? result_values[*last] : k[*last];
}

// VLOOKUP (selector flag clear) and HLOOKUP (flag set).
FormulaResult fn_table_lookup(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  const bool horizontal = selector.flag;
  auto lookup = eval_formula_expr(args[0], cells);
  if (!lookup) return lookup;
  const FormulaExpr& table = args[1];
  if (!table.is(FormulaExprKind::Range)) return fail(horizontal ? kMsgHLookupTable : kMsgVLookupTable);
  // Corners as written: keys run from the first corner towards the second.
  const int64_t first_row = table.row1();
  const int64_t last_row = table.row2();
  const int64_t first_col = table.col1();
  const int64_t last_col = table.col2();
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
  static const Value kEmpty;
  const auto key_at = [&](int64_t k) -> const Value& {
    const int64_t pos = first_key + k;
    const Value* v = horizontal ? formula_cell_value(cells, static_cast<uint32_t>(first_row), static_cast<uint32_t>(pos))
                                : formula_cell_value(cells, static_cast<uint32_t>(pos), static_cast<uint32_t>(first_col));
    return v == nullptr ? kEmpty : *v;
  };
  const auto answer_at = [&](int64_t k) -> Value {
    const int64_t pos = first_key + k;
    return horizontal ? read_cell_value(cells, static_cast<uint32_t>(first_row + index - 1), static_cast<uint32_t>(pos))
                      : read_cell_value(cells, static_cast<uint32_t>(pos), static_cast<uint32_t>(first_col + index - 1));
  };
  const int64_t n = last_key >= first_key ? last_key - first_key + 1 : 0;

  if (!approximate) {
    // The key line read where it lies, front to back, until the first equal key.
    std::optional<int64_t> hit;
    if (n > 0) {
      const auto first = static_cast<uint32_t>(first_key);
      const auto last = static_cast<uint32_t>(last_key);
      const CellRect line = horizontal ? CellRect{static_cast<uint32_t>(first_row), first, static_cast<uint32_t>(first_row), last}
                                       : CellRect{first, static_cast<uint32_t>(first_col), last, static_cast<uint32_t>(first_col)};
      const LookupEquality equal(*lookup);
      RectCursor reader(&cells, line);
      if (const auto p = find_in_windows(reader, static_cast<uint64_t>(n), false,
                                         [&](auto v, size_t count) { return equal.window(v, count); })) {
        hit = static_cast<int64_t>(*p);
      }
    }
    if (!hit) return Value::error(ErrorCode::NA);
    return answer_at(*hit);
  }
  if (const auto e = approximate_order_error(static_cast<size_t>(n), true,
                                             [&](size_t i) -> const Value& { return key_at(static_cast<int64_t>(i)); })) {
    return Value::error(*e);
  }
  std::optional<int64_t> found;
  int64_t lo = 0;
  int64_t hi = n - 1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const auto key = lookup_key_number(key_at(mid));
    const auto target = key ? lookup_key_number(*lookup) : std::nullopt;
    if (key && target && *key <= *target) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (!found) return Value::error(ErrorCode::NA);
  return answer_at(*found);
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
