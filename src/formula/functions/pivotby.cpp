// PIVOTBY: distinct row keys down, distinct column keys across, each cell one group reduced by the
// aggregate items; with subtotal and total rows and columns, sorting by field or by aggregate, an
// include mask, and the set that PERCENTOF or a two-parameter LAMBDA divides by.
#include "formula/formula_eval.h"
#include "formula/functions/array.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/grouping.h"
#include "types/ascii.h"
#include "types/coercion.h"

#include "types/flat_map.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// fn_pivotby drives one evaluation: it checks the arguments, turns headers and mask into a list of
// data rows, gathers and sorts the distinct keys of both sides, then writes the grid row by row.
// Keys travel as data row numbers or as spans into the PivotInput arrays, so those arrays must not
// change once keys are taken. Each cell is reduced afresh from the data rows that a row and a
// column condition select; no total is added up from other cells. Rows must be filtered before
// keys are gathered, and keys sorted before layout, because subtotals go where neighbouring keys
// change.
constexpr char kMsgPivotbyArity[] = "PIVOTBY requires 4 to 11 arguments";

// The numbers are the codes of the last argument, which fn_pivotby casts straight to this type
// after bounding it to 0..4. A new member needs that bound raised and a case in
// pivot_aggregate_cell, or its set to divide by stays empty.
enum class PivotRelativeTo : uint8_t {
  ColumnTotals = 0,
  RowTotals = 1,
  GrandTotals = 2,
  ParentColumnTotal = 3,
  ParentRowTotal = 4,
};

// An integer argument within [lo, hi]: `absent` (the default) when not written or left empty, an
// error flag when refused.
struct IntArg {
  bool refused = false;
  int64_t value = 0;
};
// Two kinds of failure stay apart here: an expression that fails to evaluate passes its own
// message on, while a value that is not whole or lies out of range only sets `refused`, which
// callers turn into a value error.
Result<IntArg> pivotby_integer_arg(FormulaArgs args, size_t index, const SheetCells& cells, int64_t lo, int64_t hi,
                                   int64_t absent) {
  if (!arg_given(args, index)) return IntArg{false, absent};
  auto v = eval_formula_expr(args[index], cells);
  if (!v) return fail(std::move(v.error()));
  const auto n = whole_number_within_i64(*v);
  if (!n || *n < lo || *n > hi) return IntArg{true, 0};
  return IntArg{false, *n};
}

// A row or column condition: a whole key (loose equality) or a prefix (exact equality).
struct KeyCondition {
  // Not owned: it views fields held by PivotInput, so the condition must not outlive that data.
  std::span<const Value> key;
  bool prefix = false;
  // For a whole key: the data rows that carry it, in data order, gathered in one pass.
  const std::vector<uint32_t>* rows = nullptr;
};

// No condition accepts every row. An empty prefix does too, since there is no field left to
// compare.
bool row_matches_group_key(std::span<const Value> fields, const std::optional<KeyCondition>& c) {
  if (!c) return true;
  if (c->prefix) {
    // Checked before the loop, which indexes `fields` by the prefix's length.
    if (fields.size() < c->key.size()) return false;
    for (size_t i = 0; i < c->key.size(); ++i) {
      if (!value_eq(fields[i], c->key[i])) return false;
    }
    return true;
  }
  return fields.size() == c->key.size() && group_keys_equal(fields, c->key);
}

// A condition shortened by its last field and matched as an exact prefix; none stays none.
std::optional<KeyCondition> parent_of(const std::optional<KeyCondition>& c) {
  // The key (2024, Q1) becomes the prefix (2024), and a one-field key becomes the empty prefix,
  // which takes in all rows. The size test keeps an already empty key from wrapping around in the
  // subtraction. `rows` stays null, as the list of the full key would be too narrow for its
  // parent.
  if (!c) return std::nullopt;
  return KeyCondition{c->key.first(c->key.empty() ? 0 : c->key.size() - 1), true};
}

struct PivotColumnEntry {
  std::span<const Value> key;  // a column key, or the first K - 1 fields for a subtotal
  bool is_subtotal = false;
  // Points into DistinctKeys::rows_of and stays null for a subtotal, whose rows are found by
  // testing the prefix.
  const std::vector<uint32_t>* rows = nullptr;  // a column key's data rows
};

// The three arrays are row-major and share their row numbers, so one number r addresses a record
// in all of them. A header row stays in the arrays and is merely left out of `rows`.
struct PivotInput {
  ArrayData row_fields, col_fields, values;
  std::vector<uint32_t> rows;  // the data rows that take part, in order
  [[nodiscard]] std::span<const Value> row_key(uint32_t r) const {
    return std::span<const Value>(row_fields.values).subspan(r * row_fields.cols, row_fields.cols);
  }
  [[nodiscard]] std::span<const Value> col_key(uint32_t r) const {
    return std::span<const Value>(col_fields.values).subspan(r * col_fields.cols, col_fields.cols);
  }
  [[nodiscard]] const Value& value(uint32_t r, size_t j) const { return values.values[r * values.cols + j]; }
};

// The distinct keys of the rows in order of first appearance, each given by its first row, and
// for each key the data rows that carry it (a row may carry two keys, as the loose equality is not
// transitive: Integer 1 equals both Float 1 and Date 1). A key is found through the hash of its
// equality class, so the pass costs rows x (equal keys of the same hash), not rows x keys.
struct DistinctKeys {
  std::vector<uint32_t> keys;
  FlatMap<uint32_t, std::vector<uint32_t>> rows_of;  // by the key's first row
};
// The member pointer picks the side, row_key or col_key, so both sides follow the same rules of
// equality.
DistinctKeys distinct_keys(const PivotInput& in, std::span<const Value> (PivotInput::*key)(uint32_t) const) {
  DistinctKeys out;
  FlatMap<size_t, std::vector<uint32_t>> by_hash;
  for (uint32_t r : in.rows) {
    const auto k = (in.*key)(r);
    const auto hash = group_key_hash(k);
    // A key without a hash is never looked up, so each such row becomes a key of its own; the
    // second pass skips it and its row list stays empty.
    if (hash) {
      auto& bucket = by_hash[*hash];
      if (std::any_of(bucket.begin(), bucket.end(), [&](uint32_t s) { return group_keys_equal((in.*key)(s), k); })) {
        continue;
      }
      bucket.push_back(r);
    }
    out.keys.push_back(r);
  }
  // Gives every key an entry, even one that gathers no rows, so the later `at` calls always find
  // it.
  for (uint32_t r : out.keys) out.rows_of[r];
  // This needs a second pass because a row can match a key that first appears after it. With Float
  // 1, Integer 1, Date 1 in that order, Integer 1 is absorbed by Float 1, then Date 1 becomes a
  // key; only now can Integer 1 be listed under both.
  for (uint32_t r : in.rows) {
    const auto k = (in.*key)(r);
    const auto hash = group_key_hash(k);
    if (!hash) continue;
    const auto found = by_hash.find(*hash);
    if (found == by_hash.end()) continue;
    for (uint32_t s : found->second) {
      if (group_keys_equal((in.*key)(s), k)) out.rows_of[s].push_back(r);
    }
  }
  return out;
}

// Returns value column j of the rows that meet both conditions, in data order whichever candidate
// list is used, because the lists were filled by walking `in.rows`.
std::vector<Value> collect_group_values(const PivotInput& in, const std::optional<KeyCondition>& row_cond,
                                        const std::optional<KeyCondition>& col_cond, size_t j) {
  std::vector<Value> out;
  // The rows of a whole key are the only candidates; the conditions are still tested on them.
  const std::vector<uint32_t>* candidates = &in.rows;
  for (const auto* c : {&row_cond, &col_cond}) {
    // Takes the shortest list on offer: with 1000 rows, a row key on 40 and a column key on 5,
    // only 5 rows are tested. A list as long as the current one is not taken.
    if (*c && (*c)->rows != nullptr && (*c)->rows->size() < candidates->size()) candidates = (*c)->rows;
  }
  // A single whole-key condition: its rows are exactly the group.
  const bool row_only = row_cond && !col_cond && candidates == row_cond->rows;
  const bool col_only = col_cond && !row_cond && candidates == col_cond->rows;
  // The list was built with the same equality as the condition, so testing it again would change
  // nothing. If the list covers all rows, the strict comparison above kept `in.rows`, and the loop
  // below gives the same result.
  if (row_only || col_only) {
    out.reserve(candidates->size());
    for (uint32_t r : *candidates) out.push_back(in.value(r, j));
    return out;
  }
  for (uint32_t r : *candidates) {
    if (row_matches_group_key(in.row_key(r), row_cond) && row_matches_group_key(in.col_key(r), col_cond)) {
      out.push_back(in.value(r, j));
    }
  }
  return out;
}

// Only a call written with no arguments counts, in any letter case; anything else goes through
// apply_group_aggregate.
bool is_bare_percentof(const FormulaExpr& e) {
  return e.is(FormulaExprKind::Call) && e.args().empty() && ascii_iequals(e.name(), "PERCENTOF");
}

// Values that are not an integer, float or date add nothing, and an empty group sums to 0.
double sum_of_numbers(const std::vector<Value>& values) {
  double total = 0;
  for (const Value& v : values) {
    if (v.is_integer()) total += static_cast<double>(v.as_integer());
    else if (v.is_float()) total += v.as_float();
    else if (v.is_date()) total += static_cast<double>(v.as_date());
  }
  return total;
}

// Holds references only, so the input and the cells must outlive it.
struct PivotContext {
  const PivotInput& in;
  PivotRelativeTo relative_to;
  const SheetCells& cells;
};

// Collects two sets for the same value column: the group itself and the set it is measured
// against. A missing condition marks a total, so the same code serves plain cells, subtotals and
// totals.
FormulaResult pivot_aggregate_cell(const PivotContext& ctx, const GroupAggregate& item,
                                   const std::optional<KeyCondition>& row_cond,
                                   const std::optional<KeyCondition>& col_cond, size_t j) {
  const std::vector<Value> group = collect_group_values(ctx.in, row_cond, col_cond, j);
  std::vector<Value> relative;
  switch (ctx.relative_to) {
    // Dropping the row condition makes each cell a share of its column: values 10 and 30 under one
    // column key give 0.25 and 0.75.
    case PivotRelativeTo::ColumnTotals:
      relative = collect_group_values(ctx.in, std::nullopt, col_cond, j);
      break;
    case PivotRelativeTo::RowTotals:
      relative = collect_group_values(ctx.in, row_cond, std::nullopt, j);
      break;
    case PivotRelativeTo::GrandTotals:
      relative = collect_group_values(ctx.in, std::nullopt, std::nullopt, j);
      break;
    // For the column key (2024, Q1) this is every row taking part whose first column field is
    // 2024, whatever its row key.
    case PivotRelativeTo::ParentColumnTotal:
      relative = collect_group_values(ctx.in, std::nullopt, parent_of(col_cond), j);
      break;
    case PivotRelativeTo::ParentRowTotal:
      relative = collect_group_values(ctx.in, parent_of(row_cond), std::nullopt, j);
      break;
  }
  if (is_bare_percentof(*item.expr)) {
    const double p = sum_of_numbers(group);
    const double w = sum_of_numbers(relative);
    // Tested before the zero check, so a sum that overflows gives Num even when the divisor is 0.
    if (!std::isfinite(p) || !std::isfinite(w)) return Value::error(ErrorCode::Num);
    // Also reached when the set to divide by is empty or holds no numbers.
    if (w == 0) return Value::error(ErrorCode::DivZero);
    return formula_number_value(p / w);
  }
  return apply_group_aggregate(item, group, relative, ctx.cells);
}

// Sort indexes: an Array gives one per element, a scalar one; a non-integer gives 0, which no
// check accepts.
Result<std::optional<std::vector<int64_t>>> pivotby_sort_order_arg(FormulaArgs args, size_t index,
                                                                   const SheetCells& cells) {
  using Out = std::optional<std::vector<int64_t>>;
  // Returns no order at all, which differs from an empty list: the caller falls back to ascending
  // fields for the first, while pivot_sort_order_valid refuses the second.
  if (args.size() <= index || args[index].is(FormulaExprKind::Missing)) return Out();
  auto v = eval_formula_expr(args[index], cells);
  if (!v) return fail(std::move(v.error()));
  std::vector<int64_t> out;
  const auto read = [](const Value& x) { return whole_number_within_i64(x).value_or(0); };
  if (v->is_array()) {
    for (const Value& x : v->as_array()) out.push_back(read(x));
  } else {
    out.push_back(read(*v));
  }
  return Out(std::move(out));
}

bool pivot_sort_order_valid(std::span<const int64_t> order, size_t fields, size_t value_columns) {
  const auto within = [](int64_t n, size_t limit) {
    // Zero names no column, and INT64_MIN is ruled out before the negation, which would overflow
    // on it.
    return n != 0 && n != INT64_MIN && static_cast<uint64_t>(n < 0 ? -n : n) <= limit;
  };
  // Only a lone index may reach past the fields to a value column. With 2 fields and 1 value
  // column, 3 or -3 alone sorts by the aggregate, but the list {1, 3} is refused.
  if (order.size() == 1) return within(order[0], fields + value_columns);
  if (order.empty()) return false;
  return std::all_of(order.begin(), order.end(), [&](int64_t n) { return within(n, fields); });
}

// Sorts the keys (each given by a data row) by the indexes: fields by their values, value columns
// by the function argument's result over the key's values (a message gives Empty).
void sort_pivot_keys(std::vector<uint32_t>& keys, const FlatMap<uint32_t, std::vector<uint32_t>>& key_rows,
                     std::span<const int64_t> order, const PivotContext& ctx, const FormulaExpr& function,
                     bool rows) {
  const PivotInput& in = ctx.in;
  const size_t fields = rows ? in.row_fields.cols : in.col_fields.cols;
  const size_t C = in.values.cols;
  const auto key_of = [&](uint32_t r) { return rows ? in.row_key(r) : in.col_key(r); };
  std::vector<std::vector<Value>> sort_values(keys.size());
  // Wraps the function argument as a whole, not the single items parsed from it.
  const GroupAggregate whole{&function};
  // Aggregating every key is costly, so it is done only when an index points past the fields.
  // Otherwise the rows of `sort_values` stay empty, and the comparison below never reads them.
  const bool by_values = std::any_of(order.begin(), order.end(), [&](int64_t n) {
    return static_cast<size_t>(n < 0 ? -n : n) > fields;
  });
  for (size_t i = 0; i < keys.size() && by_values; ++i) {
    const auto found = key_rows.find(keys[i]);
    const KeyCondition cond{key_of(keys[i]), false, found == key_rows.end() ? nullptr : &found->second};
    for (size_t j = 0; j < C; ++j) {
      const auto group = rows ? collect_group_values(in, cond, std::nullopt, j)
                              : collect_group_values(in, std::nullopt, cond, j);
      // The group also serves as the set to divide by, so relative_to has no influence on the
      // order.
      auto v = apply_group_aggregate(whole, group, group, ctx.cells);
      sort_values[i].push_back(v ? std::move(*v) : Value());
    }
  }
  // Positions are sorted instead of the keys, because `sort_values` is addressed by a key's
  // original position; `keys` must stay untouched until the sort is done.
  std::vector<size_t> idx(keys.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  // Stable, so keys that tie on every index keep their order of first appearance.
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    for (int64_t n : order) {
      const auto m = static_cast<size_t>(n < 0 ? -n : n);
      // Indexes count from 1, fields first: with 2 fields, 2 reads field 1 counted from 0, and 3
      // reads sort_values[..][0].
      const int c = m <= fields ? compare_group_key_values(key_of(keys[a])[m - 1], key_of(keys[b])[m - 1])
                                : compare_group_key_values(sort_values[a][m - fields - 1],
                                                           sort_values[b][m - fields - 1]);
      // A negative index sorts descending by flipping the comparison; the next index is consulted
      // only on a tie.
      if (c != 0) return (n < 0 ? -c : c) < 0;
    }
    return false;
  });
  std::vector<uint32_t> sorted;
  sorted.reserve(keys.size());
  for (size_t i : idx) sorted.push_back(keys[i]);
  keys = std::move(sorted);
}

// Uses the same exact equality as prefix conditions, so group borders agree with the rows a
// subtotal gathers. Length 0 is always equal; both spans must hold at least `length` fields.
bool same_prefix(std::span<const Value> a, std::span<const Value> b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (!value_eq(a[i], b[i])) return false;
  }
  return true;
}

FormulaResult fn_pivotby(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  if (args.size() < 4 || args.size() > 11) return fail(kMsgPivotbyArity);
  PivotInput in;
  auto row_fields = read_array_data(args[0], cells, false);
  if (!row_fields) return fail(std::move(row_fields.error()));
  auto col_fields = read_array_data(args[1], cells, false);
  if (!col_fields) return fail(std::move(col_fields.error()));
  auto values = read_array_data(args[2], cells, false);
  if (!values) return fail(std::move(values.error()));
  in.row_fields = std::move(*row_fields);
  in.col_fields = std::move(*col_fields);
  in.values = std::move(*values);
  const size_t R = in.row_fields.cols;
  const size_t K = in.col_fields.cols;
  const size_t C = in.values.cols;
  size_t rows = in.row_fields.rows;
  // Later code indexes all three arrays by row and column without further checks and takes K - 1
  // and R - 1 as prefix lengths, so mismatched or empty shapes must stop here.
  if (R == 0 || K == 0 || C == 0 || in.col_fields.rows != rows || in.values.rows != rows ||
      in.values.values.size() != rows * C || !in.row_fields.covers_shape() || !in.col_fields.covers_shape()) {
    return value_error();
  }

  size_t first = 0;
  bool show_labels = true;
  if (arg_given(args, 4)) {
    auto code = pivotby_integer_arg(args, 4, cells, 0, 3, 0);
    if (!code) return fail(std::move(code.error()));
    if (code->refused) return value_error();
    // Codes 1 and 3 say the first row holds headers, 2 and 3 that labels are shown; 2 therefore
    // shows labels while keeping every row as data.
    if (code->value == 1 || code->value == 3) {
      // A header with nothing below it leaves no data to pivot.
      if (rows < 2) return value_error();
      first = 1;
    }
    show_labels = code->value == 2 || code->value == 3;
  } else if (rows >= 2 && in.values.values[0].is_str() &&
             (in.values.values[C].is_integer() || in.values.values[C].is_float())) {
    // Without the argument, text in the first value cell over a number in the cell below it (index
    // C, as the array is row-major) marks a header row.
    first = 1;
    show_labels = R >= 2 || K >= 2;
  }
  // From here `rows` counts data rows only, which is the length the include mask must have.
  rows -= first;

  std::vector<uint8_t> mask;
  if (arg_given(args, 9)) {
    auto m = filter_include_mask(args[9], cells);
    if (!m) return fail(std::move(m.error()));
    if (m->size() != rows) return value_error();
    mask = std::move(*m);
  }
  for (size_t i = 0; i < rows; ++i) {
    // The mask starts at the first data row while stored numbers refer to the full arrays: with a
    // header, mask[0] decides row 1.
    if (mask.empty() || mask[i] != 0) in.rows.push_back(static_cast<uint32_t>(i + first));
  }

  const auto items = parse_group_aggregates(args[3]);
  if (!items) return value_error();
  const size_t n = items->items.size();
  const bool stacked = items->layout == AggregateLayout::Stacked;
  // Cells under each column entry. Two value columns and three items give 6 cells side by side, or
  // 2 when stacked, where each item gets an output row of its own.
  const size_t V = stacked ? C : C * n;

  auto row_depth = pivotby_integer_arg(args, 5, cells, -2, 2, 0);
  if (!row_depth) return fail(std::move(row_depth.error()));
  // A depth of 2 either way asks for subtotals, which group by all fields but the last, so at
  // least two fields are needed.
  if (row_depth->refused || (std::abs(row_depth->value) == 2 && R < 2)) return value_error();
  auto col_depth = pivotby_integer_arg(args, 7, cells, -2, 2, 0);
  if (!col_depth) return fail(std::move(col_depth.error()));
  if (col_depth->refused || (std::abs(col_depth->value) == 2 && K < 2)) return value_error();
  PivotRelativeTo relative_to = PivotRelativeTo::ColumnTotals;
  if (arg_given(args, 10)) {
    auto rel = pivotby_integer_arg(args, 10, cells, 0, 4, 0);
    if (!rel) return fail(std::move(rel.error()));
    if (rel->refused) return value_error();
    relative_to = static_cast<PivotRelativeTo>(rel->value);
  }
  const PivotContext ctx{in, relative_to, cells};

  DistinctKeys row_distinct = distinct_keys(in, &PivotInput::row_key);
  DistinctKeys col_distinct = distinct_keys(in, &PivotInput::col_key);
  // References, so sorting reorders the lists in place. `rows_of` is looked up by a key's first
  // row, not its position, and remains valid.
  std::vector<uint32_t>& row_keys = row_distinct.keys;
  std::vector<uint32_t>& col_keys = col_distinct.keys;
  auto row_order = pivotby_sort_order_arg(args, 6, cells);
  if (!row_order) return fail(std::move(row_order.error()));
  if (*row_order && !pivot_sort_order_valid(**row_order, R, C)) return value_error();
  auto col_order = pivotby_sort_order_arg(args, 8, cells);
  if (!col_order) return fail(std::move(col_order.error()));
  if (*col_order && !pivot_sort_order_valid(**col_order, K, C)) return value_error();
  // Without a sort order the keys go ascending by their fields, first field first.
  const auto ascending_fields = [](size_t fields) {
    std::vector<int64_t> order(fields);
    for (size_t i = 0; i < fields; ++i) order[i] = static_cast<int64_t>(i) + 1;
    return order;
  };
  // When no order is given, the span parameter views a temporary vector, which lives until this
  // call returns.
  sort_pivot_keys(row_keys, row_distinct.rows_of, *row_order ? **row_order : ascending_fields(R), ctx, args[3], true);
  sort_pivot_keys(col_keys, col_distinct.rows_of, *col_order ? **col_order : ascending_fields(K), ctx, args[3], false);

  // Column layout.
  std::vector<PivotColumnEntry> entries;
  // Walks the sorted column keys and adds subtotals at group borders. Only neighbours are
  // compared, so a group is a run of keys with equal first K - 1 fields.
  for (size_t i = 0; i < col_keys.size(); ++i) {
    const auto key = in.col_key(col_keys[i]);
    const auto prefix = key.first(K - 1);
    // -2 puts the subtotal ahead of its group: it opens at the first key and wherever the prefix
    // differs from the previous key's.
    if (col_depth->value == -2 && (i == 0 || !same_prefix(prefix, in.col_key(col_keys[i - 1]), K - 1))) {
      entries.push_back({prefix, true});
    }
    // The pointer holds because nothing is inserted into `rows_of` after distinct_keys returns.
    entries.push_back({key, false, &col_distinct.rows_of.at(col_keys[i])});
    // 2 puts the subtotal after its group. The end test comes first, so the next key is read only
    // when there is one.
    if (col_depth->value == 2 &&
        (i + 1 == col_keys.size() || !same_prefix(prefix, in.col_key(col_keys[i + 1]), K - 1))) {
      entries.push_back({prefix, true});
    }
  }
  // Decided once for the whole grid, so the label row and the data rows agree on whether the extra
  // column exists.
  const bool total_column = row_depth->value != 0 || col_depth->value != 0;

  std::vector<Value> out;
  if (show_labels) {
    // R blank cells stand above the row keys. With R = 2, V = 2, three entries and a total column
    // the row has 2 + 6 + 2 = 10 cells, and emit has to produce just as many.
    out.resize(R);
    for (const PivotColumnEntry& e : entries) {
      // Only the last field of a column key is shown; the check on K ensures there is one.
      const Value label = e.is_subtotal ? Value::str("Subtotal") : e.key.back();
      out.insert(out.end(), V, label);
    }
    if (total_column) out.insert(out.end(), V, Value::str("Total"));
  }

  // One output row (or one per item when stacked): the lead cells, the cells under each entry for
  // the row condition, then the total column (`fill_total`: aggregated, else Empty).
  size_t row_width = 0;
  const auto emit = [&](std::span<const Value> lead, const std::optional<KeyCondition>& row_cond,
                        bool fill_total) -> Result<void> {
    const auto cells_of = [&](const GroupAggregate& item, const std::optional<KeyCondition>& col_cond,
                              std::vector<Value>& into) -> Result<void> {
      for (size_t j = 0; j < C; ++j) {
        // An aggregate that fails with a message ends the whole PIVOTBY, whereas an error value is
        // an ordinary result and lands in its own cell.
        auto v = pivot_aggregate_cell(ctx, item, row_cond, col_cond, j);
        if (!v) return fail(std::move(v.error()));
        into.push_back(std::move(*v));
      }
      return {};
    };
    // Stacked output handles one item per copy of the row, otherwise a single copy runs through
    // all n items.
    const auto item_range = [&](size_t copy) { return stacked ? std::pair{copy, copy + 1} : std::pair{size_t{0}, n}; };
    for (size_t copy = 0; copy < (stacked ? n : 1); ++copy) {
      const auto [a0, a1] = item_range(copy);
      const size_t row_start = out.size();
      out.insert(out.end(), lead.begin(), lead.end());
      for (const PivotColumnEntry& e : entries) {
        const std::optional<KeyCondition> col_cond = KeyCondition{e.key, e.is_subtotal, e.rows};
        for (size_t a = a0; a < a1; ++a) {
          if (auto r = cells_of(items->items[a], col_cond, out); !r) return r;
        }
      }
      if (!total_column) continue;
      for (size_t a = a0; a < a1; ++a) {
        // An unfilled total still takes C cells per item, so the row keeps its width.
        if (!fill_total) {
          out.insert(out.end(), C, Value());
        } else if (auto r = cells_of(items->items[a], std::nullopt, out); !r) {
          return r;
        }
      }
      row_width = out.size() - row_start;
    }
    return {};
  };
  // The total row's cells under the entries take no row condition; handled by emit with none.
  std::vector<Value> total_lead(R);
  // Index 0 exists because R is at least 1; with labels off the lead cells stay Empty.
  if (show_labels) total_lead[0] = Value::str("Total");
  if (col_depth->value < 0) {
    if (auto r = emit(total_lead, std::nullopt, true); !r) return fail(std::move(r.error()));
  }
  // The R - 1 prefix fields plus the word make up R lead cells, as in an ordinary row. The prefix
  // condition gathers every row of the group, whatever its last field.
  const auto emit_subtotal = [&](std::span<const Value> prefix) -> Result<void> {
    std::vector<Value> lead(prefix.begin(), prefix.end());
    lead.push_back(Value::str("Subtotal"));
    return emit(lead, KeyCondition{prefix, true}, true);
  };
  // Row counterpart of the column layout: subtotal rows go before (-2) or after (2) each run of
  // keys that share their first R - 1 fields.
  for (size_t i = 0; i < row_keys.size(); ++i) {
    const auto key = in.row_key(row_keys[i]);
    const auto prefix = key.first(R - 1);
    if (row_depth->value == -2 && (i == 0 || !same_prefix(prefix, in.row_key(row_keys[i - 1]), R - 1))) {
      if (auto r = emit_subtotal(prefix); !r) return fail(std::move(r.error()));
    }
    if (auto r = emit(key, KeyCondition{key, false, &row_distinct.rows_of.at(row_keys[i])}, row_depth->value != 0); !r) return fail(std::move(r.error()));
    if (row_depth->value == 2 &&
        (i + 1 == row_keys.size() || !same_prefix(prefix, in.row_key(row_keys[i + 1]), R - 1))) {
      if (auto r = emit_subtotal(prefix); !r) return fail(std::move(r.error()));
    }
  }
  if (col_depth->value > 0) {
    if (auto r = emit(total_lead, std::nullopt, true); !r) return fail(std::move(r.error()));
  }
  return grid_into_value(std::move(out), row_width);
}

// Any argument count is let through here, since fn_pivotby checks it and answers with its own
// message.
constexpr FunctionEntry kPivotFunctions[] = {
    {"PIVOTBY", Arity::any(), fn_pivotby},
};

}  // namespace

FunctionTable pivot_functions() { return kPivotFunctions; }

}  // namespace vorpane
