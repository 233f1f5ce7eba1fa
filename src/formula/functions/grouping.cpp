// The aggregate items of GROUPBY and PIVOTBY, GROUPBY itself and the worksheet function PERCENTOF.
#include "formula/functions/grouping.h"

#include "formula/functions/array.h"

#include "formula/formula_eval.h"
#include "formula/formula_scopes.h"
#include "formula/function_dispatch.h"
#include "formula/iteration_helpers.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/numeric_folds.h"
#include "formula/value_order.h"
#include "types/ascii.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include "types/flat_map.h"
#include <absl/hash/hash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

// The hash of a value's equality class under the loose key equality, or nothing for the kinds
// that equal nothing (errors, Null, arrays, records). Integer, Float and Date hash by their number,
// texts by their ASCII-lower-cased bytes, so values that compare equal always share a hash.
std::optional<size_t> key_value_hash(const Value& v) {
  // The leading small number keeps the kinds apart, so TRUE and 1 feed different input to the
  // hash. Whole numbers and dates are widened to double first, which makes 3 and 3.0 land
  // together. Distinct large integers may then share a hash, which is harmless because
  // group_keys_equal makes the final decision.
  switch (v.tag()) {
    case ValueTag::Integer:
      return absl::HashOf(uint8_t{1}, static_cast<double>(v.as_integer()));
    case ValueTag::Date:
      return absl::HashOf(uint8_t{1}, static_cast<double>(v.as_date()));
    case ValueTag::Float: {
      const double x = v.as_float();
      // Negative zero compares equal to zero, so both are hashed as 0.0.
      return absl::HashOf(uint8_t{1}, x == 0 ? 0.0 : x);
    }
    case ValueTag::Str:
      return absl::HashOf(uint8_t{2}, ascii_lower(v.as_str()));
    case ValueTag::Boolean:
      return absl::HashOf(uint8_t{3}, v.as_boolean());
    case ValueTag::Empty:
      return absl::HashOf(uint8_t{4});
    default:
      return std::nullopt;
  }
}

constexpr char kMsgUnsupported[] = "GROUPBY: unsupported aggregate {}";
constexpr char kMsgPercentOfArity[] = "PERCENTOF requires 2 arguments";

bool is_lambda_item(const FormulaExpr& e) { return e.is(FormulaExprKind::Call) && ascii_iequals(e.name(), "LAMBDA"); }
bool is_bare_call(const FormulaExpr& e) { return e.is(FormulaExprKind::Call) && e.args().empty(); }

// Checks only the form of the item. An unknown name passes here and fails later in
// apply_named_aggregate, once there are values to reduce.
bool is_accepted_item(const FormulaExpr& e) {
  return e.is(FormulaExprKind::Text) || is_lambda_item(e) || is_bare_call(e);
}

FormulaResult sum_of(std::span<const double> xs) {
  double total = 0;
  for (double x : xs) total += x;
  return formula_number_value(total);
}

FormulaResult product_of(std::span<const double> xs) {
  double product = 1;
  for (double x : xs) product *= x;
  return formula_number_value(product);
}

FormulaResult average_of(std::span<const double> xs) {
  // Without numbers there is nothing to divide by, so the group shows #DIV/0! instead of a failure
  // that ends the call.
  if (xs.empty()) return Value::error(ErrorCode::DivZero);
  double total = 0;
  for (double x : xs) total += x;
  return Value::number(total / static_cast<double>(xs.size()));
}

FormulaResult count_of(std::span<const double> xs) { return Value::integer(static_cast<int64_t>(xs.size())); }

// The largest (or smallest) number, passing over NaN; 0 when there is none, as MAX and MIN give.
template <bool Max>
FormulaResult extreme_of(std::span<const double> xs) {
  if (xs.empty()) return Value::integer(0);
  double best = std::nan("");
  for (double x : xs) {
    if (std::isnan(x)) continue;
    if (std::isnan(best) || (Max ? x > best : x < best)) best = x;
  }
  return formula_number_value(best);
}

// Reducers receive numbers only; apply_named_aggregate has already dropped the other kinds of
// value.
struct NamedAggregate {
  std::string_view name;
  FormulaResult (*reduce)(std::span<const double> numbers);
};

// COUNTA reads the values themselves and is handled apart.
constexpr NamedAggregate kNamedAggregates[] = {
    {"SUM", sum_of},         {"PRODUCT", product_of},     {"AVERAGE", average_of},
    {"COUNT", count_of},     {"MAX", extreme_of<true>},   {"MIN", extreme_of<false>},
};

// Names match in any ASCII case. COUNTA counts whatever is not Empty, while the table's aggregates
// see Integer, Float and Date values alone. For 2, "x", TRUE, Empty and 3.5, COUNTA gives 4, COUNT
// gives 2 and SUM gives 5.5.
FormulaResult apply_named_aggregate(std::string_view name, std::span<const Value> values) {
  if (ascii_iequals(name, "COUNTA")) {
    int64_t n = 0;
    for (const Value& v : values) n += v.is_empty() ? 0 : 1;
    return Value::integer(n);
  }
  for (const NamedAggregate& a : kNamedAggregates) {
    if (!ascii_iequals(name, a.name)) continue;
    std::vector<double> numbers;
    for (const Value& v : values) {
      if (v.is_integer()) numbers.push_back(static_cast<double>(v.as_integer()));
      else if (v.is_float()) numbers.push_back(v.as_float());
      else if (v.is_date()) numbers.push_back(static_cast<double>(v.as_date()));
    }
    return a.reduce(numbers);
  }
  return fail(fmt::format(kMsgUnsupported, name));
}

// One argument through SUM, then to a number; the sum's failure or an error sum is the message.
Result<double> percentof_operand(const FormulaExpr& arg, const SheetCells& cells) {
  auto sum = call_worksheet_function("SUM", FormulaArgs(&arg, 1), cells);
  if (!sum) return fail(std::move(sum.error()));
  return formula_value_to_number(*sum);
}

// Both operands are summed before either is judged, so a failure in the second argument is
// reported even when the first is not finite. Sums of 30 and 120 give 0.25, and a zero whole gives
// #DIV/0!.
FormulaResult fn_percentof(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto part = percentof_operand(args[0], cells);
  if (!part) return fail(std::move(part.error()));
  auto whole = percentof_operand(args[1], cells);
  if (!whole) return fail(std::move(whole.error()));
  if (!std::isfinite(*part) || !std::isfinite(*whole)) return Value::error(ErrorCode::Num);
  if (*whole == 0) return Value::error(ErrorCode::DivZero);
  return formula_number_value(*part / *whole);
}

// ---- GROUPBY

constexpr char kMsgGroupbyArity[] = "GROUPBY requires 3 to 8 arguments";

// An integer argument: an Integer or a whole Float within the range, else nothing.
Result<std::optional<int64_t>> integer_argument(const FormulaExpr& arg, const SheetCells& cells, int64_t lo,
                                                int64_t hi) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  const auto n = whole_number_within_i64(*v);
  // The two layers of the result differ: the outer failure comes from evaluating the argument,
  // while an empty optional means an unsuitable value, which fn_groupby answers with #VALUE!.
  if (!n || *n < lo || *n > hi) return std::optional<int64_t>();
  return n;
}

// Negative, zero or positive as key a sorts before, with or after key b under the directions.
int compare_group_keys(std::span<const Value> a, std::span<const Value> b, std::span<const int64_t> directions) {
  // The first field that differs decides, and a negative direction flips that field only. Under
  // directions +1 and −1, the key (A, 5) sorts before (A, 2). There must be a direction for each
  // field of the key.
  for (size_t i = 0; i < a.size(); ++i) {
    const int c = compare_group_key_values(a[i], b[i]);
    if (c != 0) return directions[i] < 0 ? -c : c;
  }
  return 0;
}

// The directions of sort_order: F entries of +1 or -1, or nothing for #VALUE!.
Result<std::optional<std::vector<int64_t>>> sort_directions(FormulaArgs args, const SheetCells& cells, size_t fields) {
  using Out = std::optional<std::vector<int64_t>>;
  if (!arg_given(args, 5)) return Out(std::vector<int64_t>(fields, 1));
  auto v = eval_formula_expr(args[5], cells);
  if (!v) return fail(std::move(v.error()));
  if (v->is_array()) {
    const auto& items = v->as_array();
    // An array needs exactly one entry per key field, whereas a single value further down is
    // applied to all the fields.
    if (items.size() != fields) return Out();
    std::vector<int64_t> out;
    for (const Value& item : items) {
      const auto d = sort_direction_of(item);
      if (!d) return Out();
      out.push_back(*d);
    }
    return Out(std::move(out));
  }
  const auto d = sort_direction_of(*v);
  if (!d) return Out();
  return Out(std::vector<int64_t>(fields, *d));
}

// The key of first_row stands for the whole group when later rows are matched, when groups are
// sorted and when the row is written. Row numbers count from the top of the input, header
// included, so they index GroupbyInput directly.
struct GroupEntry {
  uint32_t first_row = 0;          // the data row whose key the group shows
  std::vector<uint32_t> rows;      // data rows of the group, in data order
};

// Both arrays are stored row by row. The accessors do no bounds checking and count rows from the
// top of the input, so loops over data rows must add first_row. They may be used only after
// fn_groupby has verified that both arrays cover their shape.
struct GroupbyInput {
  ArrayData keys;    // rows x F
  ArrayData values;  // rows x C
  size_t first_row = 0;  // 1 when the first row is a header row
  [[nodiscard]] std::span<const Value> key(size_t r) const {
    return std::span<const Value>(keys.values).subspan(r * keys.cols, keys.cols);
  }
  [[nodiscard]] const Value& value(size_t r, size_t k) const { return values.values[r * values.cols + k]; }
};

// The cells of one output row's value part for a set of data rows (group by group).
Result<std::vector<Value>> aggregate_cells(const GroupbyInput& in, const GroupAggregate& item,
                                           std::span<const uint32_t> rows,
                                           const std::vector<std::vector<Value>>& column_lists,
                                           const SheetCells& cells) {
  // Produces one cell per value column, each from the given rows of that column. column_lists[k]
  // holds the full column of included rows and is what a LAMBDA with two parameters gets as its
  // second argument. The first failing column ends the work.
  std::vector<Value> out;
  std::vector<Value> gathered;
  for (size_t k = 0; k < in.values.cols; ++k) {
    gathered.clear();
    for (uint32_t r : rows) gathered.push_back(in.value(r, k));
    auto v = apply_group_aggregate(item, gathered, column_lists[k], cells);
    if (!v) return fail(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

// Works in phases that depend on one another: read and check the arrays, read the options, write
// the headings, apply the filter, form the groups, sort them, compute the grand totals, then emit
// the rows. Output collects in one flat list that is cut into rows at the end, so each row has to
// have the same width.
FormulaResult fn_groupby(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  // The function table accepts any count for GROUPBY, so this test is what protects the indexing
  // of the first three arguments.
  if (args.size() < 3 || args.size() > 8) return fail(kMsgGroupbyArity);
  GroupbyInput in;
  auto keys = read_array_data(args[0], cells, false);
  if (!keys) return fail(std::move(keys.error()));
  auto values = read_array_data(args[1], cells, false);
  if (!values) return fail(std::move(values.error()));
  in.keys = std::move(*keys);
  in.values = std::move(*values);
  const size_t F = in.keys.cols;
  const size_t C = in.values.cols;
  // At least one key column is needed further on: the total row writes to its first lead cell, and
  // a subtotal prefix takes F − 1 fields.
  if (F == 0 || C == 0 || in.keys.rows != in.values.rows || !in.keys.covers_shape() || !in.values.covers_shape()) {
    return value_error();
  }
  size_t rows = in.keys.rows;
  // The aggregate argument is inspected as an expression and not evaluated, because a LAMBDA or a
  // bare function name has no value of its own here.
  const auto items = parse_group_aggregates(args[2]);
  if (!items) return value_error();
  const size_t n = items->items.size();
  const bool stacked = items->layout == AggregateLayout::Stacked;

  int64_t header_code = 0;
  if (arg_given(args, 3)) {
    auto code = integer_argument(args[3], cells, 0, 3);
    if (!code) return fail(std::move(code.error()));
    if (!*code) return value_error();
    header_code = **code;
  }
  // The sign places the totals, before the groups when negative and after them when positive. A
  // magnitude of 2 adds subtotals, and 0 leaves out both.
  int64_t depth = 0;
  if (arg_given(args, 4)) {
    auto d = integer_argument(args[4], cells, -2, 2);
    if (!d) return fail(std::move(d.error()));
    if (!*d) return value_error();
    depth = **d;
  }

  std::vector<Value> out;
  if (header_code == 2) {
    for (size_t i = 1; i <= F; ++i) out.push_back(Value::str(fmt::format("Field{}", i)));
    // Stacked items share the same value columns and need one set of headings. Side by side there
    // are n · C of them: two items over one column are headed Value1-1 and Value2-1.
    if (stacked) {
      for (size_t j = 1; j <= C; ++j) out.push_back(Value::str(C == 1 ? std::string("Values") : fmt::format("Value{}", j)));
    } else {
      for (size_t a = 1; a <= n; ++a) {
        for (size_t j = 1; j <= C; ++j) {
          out.push_back(Value::str(n == 1 && C == 1 ? std::string("Values") : fmt::format("Value{}-{}", a, j)));
        }
      }
    }
  } else if (header_code == 1 || header_code == 3) {
    if (rows < 2) return value_error();
    for (size_t i = 0; i < F; ++i) out.push_back(in.key(0)[i]);
    // Side by side, the value headings repeat for each item so that the heading row is as wide as
    // the rows below it.
    for (size_t a = 0; a < (stacked ? 1 : n); ++a) {
      for (size_t k = 0; k < C; ++k) out.push_back(in.value(0, k));
    }
    // From here on rows counts data rows only, while row numbers still count the header. Code that
    // turns a loop index into a row number therefore adds first_row.
    in.first_row = 1;
    --rows;
  }

  std::vector<uint8_t> mask;
  if (arg_given(args, 6)) {
    auto m = filter_include_mask(args[6], cells);
    if (!m) return fail(std::move(m.error()));
    // The mask has one entry per data row without the header, so it is indexed by i and not by the
    // row number r.
    if (m->size() != rows) return value_error();
    mask = std::move(*m);
  }

  // Grouping: a row finds its group through the hash of its key's equality class, then the first
  // equal group of that hash in creation order (the loose equality is not transitive, so the
  // first equal one is the answer, not merely any).
  std::vector<std::vector<Value>> column_lists(C);
  std::vector<GroupEntry> groups;
  FlatMap<size_t, std::vector<uint32_t>> by_hash;
  for (size_t i = 0; i < rows; ++i) {
    if (!mask.empty() && mask[i] == 0) continue;
    const auto r = static_cast<uint32_t>(i + in.first_row);
    // Collected for included rows only, so values compared with their column ignore what the
    // filter removed.
    for (size_t k = 0; k < C; ++k) column_lists[k].push_back(in.value(r, k));
    const std::span<const Value> key = in.key(r);
    const std::optional<size_t> hash = group_key_hash(key);
    std::vector<uint32_t>* bucket = nullptr;
    // A key without a hash, such as one containing an error, equals no other key, so its row skips
    // the search and starts a group of its own.
    if (hash) {
      bucket = &by_hash[*hash];
      bool joined = false;
      for (uint32_t g : *bucket) {
        if (group_keys_equal(in.key(groups[g].first_row), key)) {
          groups[g].rows.push_back(r);
          joined = true;
          break;
        }
      }
      if (joined) continue;
      // Stores the index the new group is about to get, so it must run before the push to groups.
      // The bucket pointer is still valid because the map has not been touched since it was taken.
      bucket->push_back(static_cast<uint32_t>(groups.size()));
    }
    groups.push_back(GroupEntry{r, {r}});
  }

  auto directions = sort_directions(args, cells, F);
  if (!directions) return fail(std::move(directions.error()));
  if (!*directions) return value_error();
  std::vector<uint32_t> order(groups.size());
  for (size_t g = 0; g < order.size(); ++g) order[g] = static_cast<uint32_t>(g);
  // Only indices are sorted, so groups keeps its creation order. Stability leaves keys that tie in
  // the order in which they first appeared in the data.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return compare_group_keys(in.key(groups[a].first_row), in.key(groups[b].first_row), **directions) < 0;
  });

  // Grand totals first, so a failing total ends the call before any row is built.
  std::vector<std::vector<Value>> totals;
  if (depth != 0) {
    std::vector<uint32_t> all_rows;
    // Selects the same rows as the grouping loop, in data order. For a grand total, a LAMBDA with
    // two parameters therefore receives equal lists for both.
    for (size_t i = 0; i < rows; ++i) {
      if (mask.empty() || mask[i] != 0) all_rows.push_back(static_cast<uint32_t>(i + in.first_row));
    }
    for (const GroupAggregate& item : items->items) {
      auto t = aggregate_cells(in, item, all_rows, column_lists, cells);
      if (!t) return fail(std::move(t.error()));
      totals.push_back(std::move(*t));
    }
  }

  // Appends one row (or, stacked, one row per item) with the given first F cells.
  size_t row_width = 0;
  const auto emit = [&](std::span<const Value> lead, std::span<const uint32_t> data_rows,
                        const std::vector<std::vector<Value>>* fixed) -> Result<void> {
    std::vector<std::vector<Value>> parts;
    for (size_t a = 0; a < n; ++a) {
      // Totals were computed earlier and are copied from fixed, in which case data_rows is not
      // read. Otherwise the items are evaluated now, and nothing is added to the output until all
      // of them have succeeded.
      if (fixed) {
        parts.push_back((*fixed)[a]);
        continue;
      }
      auto p = aggregate_cells(in, items->items[a], data_rows, column_lists, cells);
      if (!p) return fail(std::move(p.error()));
      parts.push_back(std::move(*p));
    }
    row_width = lead.size();
    // Counts one part when stacked and all parts when side by side. With F = 2, C = 1 and three
    // items, a row is 3 cells wide stacked and 5 side by side.
    for (size_t a = 0; a < (stacked ? std::min<size_t>(parts.size(), 1) : parts.size()); ++a) row_width += parts[a].size();
    if (stacked) {
      for (auto& part : parts) {
        out.insert(out.end(), lead.begin(), lead.end());
        for (Value& v : part) out.push_back(std::move(v));
      }
    } else {
      out.insert(out.end(), lead.begin(), lead.end());
      for (auto& part : parts) {
        for (Value& v : part) out.push_back(std::move(v));
      }
    }
    return {};
  };

  std::vector<Value> total_lead(F);
  total_lead[0] = Value::str("Total");
  if (depth < 0) {
    if (auto e = emit(total_lead, {}, &totals); !e) return fail(std::move(e.error()));
  }
  // Subtotals group by all key fields but the last. With a single field that prefix would be empty
  // and match all groups, merely repeating the grand total.
  const bool subtotals = (depth == 2 || depth == -2) && F >= 2;
  const auto prefix = [&](uint32_t g) { return in.key(groups[g].first_row).first(F - 1); };
  const auto same_prefix = [&](uint32_t a, uint32_t b) {
    const auto p = prefix(a);
    const auto q = prefix(b);
    for (size_t i = 0; i < p.size(); ++i) {
      if (!value_eq(p[i], q[i])) return false;
    }
    return true;
  };
  const auto emit_subtotal = [&](uint32_t g) -> Result<void> {
    std::vector<uint32_t> data_rows;
    // Scans all groups instead of a neighbouring run, so groups sharing a prefix are gathered even
    // if the sort did not place them together.
    for (uint32_t h : order) {
      if (same_prefix(g, h)) data_rows.insert(data_rows.end(), groups[h].rows.begin(), groups[h].rows.end());
    }
    std::vector<Value> lead(prefix(g).begin(), prefix(g).end());
    // The label takes the place of the last key field, which keeps the lead at F cells.
    lead.push_back(Value::str("Subtotal"));
    return emit(lead, data_rows, nullptr);
  };
  for (size_t pos = 0; pos < order.size(); ++pos) {
    const uint32_t g = order[pos];
    // With totals on top, the subtotal goes before the first displayed group with its prefix; no
    // earlier group may share it, or it would be written twice.
    if (subtotals && depth < 0 &&
        std::none_of(order.begin(), order.begin() + static_cast<ptrdiff_t>(pos), [&](uint32_t h) { return same_prefix(g, h); })) {
      if (auto e = emit_subtotal(g); !e) return fail(std::move(e.error()));
    }
    if (auto e = emit(in.key(groups[g].first_row), groups[g].rows, nullptr); !e) return fail(std::move(e.error()));
    // With totals below, the subtotal follows the last group with its prefix. For groups A/x, A/y
    // and B/x at depth 2 the order is A/x, A/y, subtotal of A, B/x, subtotal of B, total.
    if (subtotals && depth > 0 &&
        std::none_of(order.begin() + static_cast<ptrdiff_t>(pos) + 1, order.end(), [&](uint32_t h) { return same_prefix(g, h); })) {
      if (auto e = emit_subtotal(g); !e) return fail(std::move(e.error()));
    }
  }
  if (depth > 0) {
    if (auto e = emit(total_lead, {}, &totals); !e) return fail(std::move(e.error()));
  }
  return grid_into_value(std::move(out), row_width);
}

constexpr FunctionEntry kGroupingFunctions[] = {
    {"GROUPBY", Arity::any(), fn_groupby},
    {"PERCENTOF", Arity::custom(2, 2, kMsgPercentOfArity), fn_percentof},
};

}  // namespace

// Accepts a single item or one level of HSTACK or VSTACK; a stack inside a stack is refused
// because it is no accepted item. An empty stack is rejected early. The items point into the
// argument expression, which must outlive the result.
std::optional<GroupAggregates> parse_group_aggregates(const FormulaExpr& argument) {
  GroupAggregates out;
  const bool stack = argument.is(FormulaExprKind::Call) && argument.name().size() == 6 &&
                     (ascii_iequals(argument.name(), "HSTACK") || ascii_iequals(argument.name(), "VSTACK"));
  if (stack) {
    if (argument.args().empty()) return std::nullopt;
    out.layout = ascii_iequals(argument.name(), "VSTACK") ? AggregateLayout::Stacked : AggregateLayout::SideBySide;
    for (const FormulaExpr& item : argument.args()) out.items.push_back({&item});
  } else {
    out.items.push_back({&argument});
  }
  for (const GroupAggregate& item : out.items) {
    if (!is_accepted_item(*item.expr)) return std::nullopt;
  }
  return out;
}

// Tries the forms in a fixed order: LAMBDA, quoted name, bare name. A quoted name goes straight to
// the built-in aggregates, so "SUM" is not affected by a LET that binds SUM. The last return
// answers items that parse_group_aggregates would have refused.
FormulaResult apply_group_aggregate(const GroupAggregate& item, std::span<const Value> values,
                                    std::span<const Value> relative, const SheetCells& cells) {
  const FormulaExpr& e = *item.expr;
  // A LAMBDA takes the group's values, and the values it is relative to when it has two parameters;
  // it gives one value per group, an array of several being #CALC! there as in MAP.
  const auto lambda_args = [&](const LambdaDef& lambda) {
    // The lambda receives copies, so the caller can reuse its list of gathered values for the next
    // column.
    std::vector<LambdaArgument> args;
    args.emplace_back(Value::array(std::vector<Value>(values.begin(), values.end())));
    if (lambda.params.size() >= 2) args.emplace_back(Value::array(std::vector<Value>(relative.begin(), relative.end())));
    return args;
  };
  if (is_lambda_item(e)) {
    auto lambda = parse_lambda(e);
    if (!lambda) return fail(std::move(lambda.error()));
    return lambda_element_value(apply_lambda_def(*lambda, lambda_args(*lambda), cells));
  }
  if (e.is(FormulaExprKind::Text)) return apply_named_aggregate(e.text(), values);
  if (is_bare_call(e)) {
    // A name a LET binds to a LAMBDA before the aggregate of the same name.
    if (auto closure = formula_scope_lambda(e.name())) {
      return lambda_element_value(apply_lambda_closure(*closure, lambda_args(closure->def), cells));
    }
    return apply_named_aggregate(e.name(), values);
  }
  return Value::error(ErrorCode::Value);
}

// Chains the value hashes so that the order of the fields counts. One value without a hash leaves
// the whole key without one, and fn_groupby then gives the row its own group.
std::optional<size_t> group_key_hash(std::span<const Value> key) {
  size_t hash = 0x9e3779b97f4a7c15ULL;
  for (const Value& v : key) {
    const auto h = key_value_hash(v);
    if (!h) return std::nullopt;
    hash = absl::HashOf(hash, *h);
  }
  return hash;
}

// Compares as many fields as a has, so b must be at least as long; within fn_groupby both keys
// have F fields.
bool group_keys_equal(std::span<const Value> a, std::span<const Value> b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (!formula_values_equal(a[i], b[i])) return false;
  }
  return true;
}

// Turns the ordering into an int so that compare_group_keys can reverse a field by negating it.
int compare_group_key_values(const Value& a, const Value& b) {
  const std::weak_ordering c = compare_formula_values(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

FunctionTable grouping_functions() { return kGroupingFunctions; }

}  // namespace vorpane
