// SORT, SORTBY and UNIQUE. SORT and SORTBY handle data of one row or one column (the vector path)
// value by value, and data of at least two rows and two columns (the grid path) by rows, or by
// columns where a by-column flag asks for it. UNIQUE compares rows, or columns with by_col: value
// by value where each of those is one value. Sorts permute a list of item positions with the stable three-way sort
// of formula/value_order.h, which completes whatever the comparison answers (numbers mixed with
// texts in one key are not a consistent order); the items are copied once, in the sorted order.
#include "formula/array_helpers.h"
#include "formula/formula_eval.h"
#include "formula/functions/array.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/iteration_helpers.h"
#include "formula/result_shapes.h"
#include "formula/value_order.h"
#include "types/coercion.h"
#include "types/work_meter.h"

#include "types/flat_map.h"

#include <numeric>

namespace vorpane {
namespace {

constexpr char kMsgSortArity[] = "SORT requires 1 argument";
constexpr char kMsgSortByArity[] = "SORTBY requires at least 2 arguments";
constexpr char kMsgUniqueArity[] = "UNIQUE requires 1 argument";
constexpr char kMsgSortByLength[] = "SORTBY: data and sort-by arrays must have equal length";
constexpr char kMsgSortByGridKey[] = "SORTBY: 2D data requires one-column sort-by arrays with equal rows";

bool is_vector(const ArrayData& data) { return data.rows < 2 || data.cols < 2; }

// The column count of `count` values laid out as one-line data is: one for a column, else one row.
size_t line_cols(const ArrayData& data, size_t count) { return data.cols == 1 ? 1 : count; }

std::vector<size_t> positions(size_t n) {
  std::vector<size_t> out(n);
  std::iota(out.begin(), out.end(), size_t{0});
  return out;
}

// A sort-order argument: 1 or -1 (1 when left empty), else #VALUE!.
Result<std::optional<int64_t>> eval_sort_direction(const FormulaExpr& arg, const SheetCells& cells) {
  if (arg.is(FormulaExprKind::Missing)) return std::optional<int64_t>(1);  // left empty: ascending
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return sort_direction_of(*v);
}

Result<bool> eval_flag(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_is_truthy(*v);
}

FormulaResult fn_sort(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto data = read_array_data(args[0], cells, true);
  if (!data) return fail(std::move(data.error()));
  const std::vector<Value>& v = data->values;

  if (is_vector(*data)) {
    // Value by value in the sort order, rows or columns alike. Only the sort order is read here;
    // the index and by-column arguments mean nothing for one line.
    int64_t direction = 1;
    if (args.size() >= 3) {
      auto d = eval_sort_direction(args[2], cells);
      if (!d) return fail(std::move(d.error()));
      if (!*d) return value_error();
      direction = **d;
    }
    std::vector<size_t> order = positions(v.size());
    stable_sort_three_way(order, [&](size_t a, size_t b) {
      return compare_sort_values(v[a], v[b], direction);
    });
    if (work_stopped()) [[unlikely]] return fail(work_stop_message());
    return grid_into_value(values_at_positions(v, order), line_cols(*data, v.size()));
  }

  int64_t index = 1;
  int64_t direction = 1;
  bool by_col = false;
  if (args.size() >= 2 && !args[1].is(FormulaExprKind::Missing)) {
    auto x = eval_formula_expr(args[1], cells);
    if (!x) return x;
    const auto whole = whole_number_within_i64(*x);
    if (!whole) return value_error();
    index = *whole;
  }
  if (args.size() >= 3) {
    auto d = eval_sort_direction(args[2], cells);
    if (!d) return fail(std::move(d.error()));
    if (!*d) return value_error();
    direction = **d;
  }
  if (args.size() >= 4) {
    auto flag = eval_flag(args[3], cells);
    if (!flag) return fail(std::move(flag.error()));
    by_col = *flag;
  }
  const size_t rows = data->rows;
  const size_t cols = data->cols;
  if (index < 1 || static_cast<uint64_t>(index) > (by_col ? rows : cols)) return value_error();
  if (!data->covers_shape()) return value_error();
  const size_t k = static_cast<size_t>(index) - 1;

  if (!by_col) {
    std::vector<size_t> order = positions(rows);
    stable_sort_three_way(order, [&](size_t a, size_t b) {
      return compare_sort_values(v[a * cols + k], v[b * cols + k], direction);
    });
    if (work_stopped()) [[unlikely]] return fail(work_stop_message());
    return grid_into_value(grid_rows_at(v, cols, order), cols);
  }
  // Columns ordered by their values in row k; every row keeps its place.
  std::vector<size_t> order = positions(cols);
  stable_sort_three_way(order, [&](size_t a, size_t b) {
    return compare_sort_values(v[k * cols + a], v[k * cols + b], direction);
  });
  if (work_stopped()) [[unlikely]] return fail(work_stop_message());
  std::vector<Value> out;
  out.reserve(rows * cols);
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c : order) out.push_back(v[r * cols + c]);
  }
  return grid_into_value(std::move(out), cols);
}

FormulaResult fn_sortby(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto data = read_array_data(args[0], cells, true);
  if (!data) return fail(std::move(data.error()));
  const bool vector = is_vector(*data);
  const size_t items = vector ? data->values.size() : data->rows;

  // Each key's values and direction, every key read completely before the next.
  std::vector<std::vector<Value>> keys;
  std::vector<int64_t> directions;
  for (size_t i = 1; i < args.size(); i += 2) {
    auto grid = read_value_grid(args[i], cells, true);
    if (!grid) return fail(std::move(grid.error()));
    std::vector<Value>* key = &grid->values;
    if (vector) {
      if (key->size() != items) return fail(kMsgSortByLength);
    } else {
      if (grid->rows != items || grid->cols != 1) return fail(kMsgSortByGridKey);
      if (key->size() < items) return value_error();
    }
    int64_t direction = 1;
    if (i + 1 < args.size()) {
      auto d = eval_sort_direction(args[i + 1], cells);
      if (!d) return fail(std::move(d.error()));
      if (!*d) return value_error();
      direction = **d;
    }
    keys.push_back(std::move(*key));
    directions.push_back(direction);
  }
  if (!vector && !data->covers_shape()) return value_error();

  // The keys item by item (item i's key values side by side), so that one item compares with
  // another as one key sequence.
  const size_t width = keys.size();
  std::vector<Value> key_rows;
  key_rows.reserve(items * width);
  for (size_t i = 0; i < items; ++i) {
    for (const std::vector<Value>& key : keys) key_rows.push_back(key[i]);
  }
  std::vector<size_t> order = positions(items);
  const std::span<const Value> all(key_rows);
  stable_sort_three_way(order, [&](size_t a, size_t b) {
    return compare_sort_keys(all.subspan(a * width, width), all.subspan(b * width, width), directions);
  });
  if (work_stopped()) [[unlikely]] return fail(work_stop_message());
  if (vector) return grid_into_value(values_at_positions(data->values, order), line_cols(*data, items));
  return grid_into_value(grid_rows_at(data->values, data->cols, order), data->cols);
}

// The distinct items of a grid, as rows of values, with how often each occurs. Items are the rows,
// or with `by_col` the columns. Candidates are chained by a hash of their values' equality classes
// and compared only with the distinct items of their chain, in the order those were found, so the
// outcome is that of comparing with every distinct item found so far. The chains are links
// between distinct items (no list per hash), so the map's growth stays short.
struct DistinctItems {
  std::vector<ValueRow> items;
  std::vector<size_t> counts;
};

DistinctItems distinct_grid_items(const std::vector<Value>& v, size_t rows, size_t cols, bool by_col) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  const size_t count = by_col ? cols : rows;
  const size_t length = by_col ? rows : cols;
  const auto at = [&](size_t item, size_t j) -> const Value& { return by_col ? v[j * cols + item] : v[item * cols + j]; };
  DistinctItems out;
  struct HashChain {
    size_t first;
    size_t last;
  };
  FlatMap<uint64_t, HashChain> chains;
  std::vector<size_t> next_item;  // per distinct item: the next distinct item of its hash
  size_t asked_when_full = 0;     // the table's size when the meter was last asked before a growth
  bool stopped = false;
  for (size_t item = 0; item < count; ++item) {
    // An item's values are a cell's work each; a stopped meter ends the walk (the caller fails).
    if (work_must_stop(length * kWorkUnitsPerCell)) [[unlikely]] break;
    // An item holding a value that equals nothing equals no other item.
    uint64_t hash = 0x51ed270b27ff8d3dULL;
    bool comparable = true;
    for (size_t j = 0; j < length && comparable; ++j) {
      const auto h = formula_value_equality_hash(at(item, j));
      comparable = h.has_value();
      if (comparable) hash = (hash ^ *h) * 0x100000001b3ULL + (hash >> 29);
    }
    if (comparable) {
      // As in unique_values_in_order: the meter is asked before a growth of the table.
      if (chains.bytes_built_for_room(1) != 0 && chains.size() != asked_when_full) [[unlikely]] {
        asked_when_full = chains.size();
        if (work_must_stop(chains.size() * kWorkUnitsPerCell)) break;
      }
      const auto [chain, fresh] = chains.try_emplace(hash, HashChain{out.items.size(), out.items.size()});
      if (!fresh) {
        size_t found = kNone;
        for (size_t d = chain->second.first; d != kNone; d = next_item[d]) {
          if ((stopped = work_must_stop(length * kWorkUnitsPerCell))) [[unlikely]] break;
          const ValueRow& kept = out.items[d];
          bool equal = true;
          for (size_t j = 0; j < length && equal; ++j) equal = formula_values_equal(kept[j], at(item, j));
          if (equal) {
            found = d;
            break;
          }
        }
        if (stopped) [[unlikely]] break;
        if (found != kNone) {
          ++out.counts[found];
          continue;
        }
        next_item[chain->second.last] = out.items.size();
        chain->second.last = out.items.size();
      }
    }
    ValueRow row;
    row.reserve(length);
    for (size_t j = 0; j < length; ++j) row.push_back(at(item, j));
    out.items.push_back(std::move(row));
    out.counts.push_back(1);
    next_item.push_back(kNone);
  }
  return out;
}

FormulaResult fn_unique(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto data = read_array_data(args[0], cells, true);
  if (!data) return fail(std::move(data.error()));
  // by_col (compare columns instead of rows) and exactly_once (keep only the items that occur
  // once), each FALSE unless given; an error value given for one is the answer.
  bool flags[2] = {false, false};
  for (size_t i = 0; i < 2; ++i) {
    if (!arg_given(args, i + 1)) continue;
    auto v = eval_formula_expr(args[i + 1], cells);
    if (!v || v->is_error()) return v;
    flags[i] = formula_value_is_truthy(*v);
  }
  const bool by_col = flags[0];
  const bool exactly_once = flags[1];
  // Items of one value each (the rows of one column, the columns of one row): value by value, the
  // first of equal values kept (Empty like any other). The rows of one row, or the columns of one
  // column, are a single item and go through whole below.
  if (by_col ? data->rows <= 1 : data->cols <= 1) {
    std::vector<Value> distinct = unique_values_in_order(data->values, exactly_once);
    if (work_stopped()) [[unlikely]] return fail(work_stop_message());
    const size_t count = distinct.size();
    return grid_into_value(std::move(distinct), by_col ? count : 1);
  }
  if (!data->covers_shape()) return value_error();
  DistinctItems distinct = distinct_grid_items(data->values, data->rows, data->cols, by_col);
  if (work_stopped()) [[unlikely]] return fail(work_stop_message());
  std::vector<ValueRow> kept = keep_distinct_rows(std::move(distinct.items), distinct.counts, exactly_once);
  std::vector<Value> out;
  const size_t out_cols = by_col ? kept.size() : data->cols;
  if (!by_col) {
    for (ValueRow& row : kept) out.insert(out.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
  } else {
    // A grid of the data's rows whose columns are the kept columns in order.
    out.reserve(kept.size() * data->rows);
    for (size_t r = 0; r < data->rows; ++r) {
      for (ValueRow& column : kept) out.push_back(std::move(column[r]));
    }
  }
  return grid_into_value(std::move(out), out_cols);
}

constexpr FunctionEntry kArraySortFunctions[] = {
    {"SORT", Arity::custom(1, Arity::kUnbounded, kMsgSortArity), fn_sort},
    {"SORTBY", Arity::custom(2, Arity::kUnbounded, kMsgSortByArity), fn_sortby},
    {"UNIQUE", Arity::custom(1, Arity::kUnbounded, kMsgUniqueArity), fn_unique},
};

}  // namespace

FunctionTable array_sort_functions() { return kArraySortFunctions; }

}  // namespace vorpane
