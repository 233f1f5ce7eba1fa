/*
 * Works out how many rows and columns an Array result covers, since the value itself may be only a
 * flat list. spill_shape takes the value's own column count first, then the corners of a range,
 * then the rule kept in a table under the called function's name, and otherwise answers one row.
 * The rules evaluate the call's arguments again through SpillShapeContext and may call spill_shape
 * on them in turn, so nested calls are resolved from the inside out. Many candidates go through a
 * check that rows times columns equals the element count, with one row as the answer when it does
 * not. An empty optional means that the shape could not be determined, for instance because an
 * argument failed.
 */
#include "vm/workbook_ops/spill_shape.h"

#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/reference_sheets.h"
#include "formula/result_shapes.h"
#include "vm/engine/vba_conversions.h"

#include "types/flat_map.h"
#include <absl/hash/hash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// The ceiling at which the arithmetic below saturates. A result equal to it is read as too large
// to be real, as in rule_groupby, which refuses a width of kMax.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

using Shape = std::optional<SpillShape>;
using Args = std::span<const FormulaExpr>;

// The room left is compared before adding, so the sum never wraps: kMax - 1 plus 5 gives kMax, not
// 3.
uint64_t sat_add(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) {
  // A zero factor returns early, which also keeps the division below from dividing by zero.
  if (a == 0 || b == 0) return 0;
  return a > kMax / b ? kMax : a * b;
}

// (r, c) when r x c is exactly n (an overflowing product never is), else one row of n.
SpillShape fitted(uint64_t r, uint64_t c, uint64_t n) {
  // Tested by division before the product is formed, because a wrapped product could equal n by
  // accident: 2^32 x 2^32 wraps to 0 and would pass for an empty result.
  if (r != 0 && c > kMax / r) return spill_row_shape(n);
  if (r * c == n) return SpillShape{r, c};
  return spill_row_shape(n);
}

// Counts both ends and accepts them in either order, so 5 and 2 give 4. The operands are widened
// to 64 bits first, because the full 32-bit span plus one would not fit in 32 bits.
uint64_t span_of(uint32_t a, uint32_t b) { return (a > b ? uint64_t{a} - b : uint64_t{b} - a) + 1; }

// Rows and columns of a range reference, from its corners (written in either order).
SpillShape range_measure(const FormulaExpr& range) {
  return SpillShape{span_of(range.row1(), range.row2()), span_of(range.col1(), range.col2())};
}

bool is_range(const FormulaExpr& e) { return e.is(FormulaExprKind::Range); }

// Integer -> itself; a finite Float truncated toward zero, saturated to the signed 64-bit range.
std::optional<int64_t> whole_number(const Value& v) {
  if (v.is_integer()) return v.as_integer();
  if (!v.is_float() || !std::isfinite(v.as_float())) return std::nullopt;
  const double t = std::trunc(v.as_float());
  // As a double this constant is 2^63, one above the largest int64_t, so the comparison catches
  // the first value whose cast would be undefined. NaN and the infinities have already been turned
  // away above.
  if (t >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (t <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

// The negation is done in unsigned arithmetic, so the smallest int64_t gives 2^63 where a signed
// negation would overflow.
uint64_t magnitude(int64_t v) { return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// --- Distinct keys, hashed with the equality of value_eq (variant and content).

size_t value_eq_hash(const Value& v) {
  // Values that value_eq calls equal must hash alike, or the map in distinct_key_counts would
  // count one key twice. The tag goes into each hash, so Integer 1 and Float 1.0 are kept apart. A
  // kind without a case of its own hashes by tag alone and leaves the decision to value_eq.
  switch (v.tag()) {
    case ValueTag::Integer:
    case ValueTag::Date:
      return absl::HashOf(static_cast<int>(v.tag()), v.as_integer());
    case ValueTag::Float: {
      double d = v.as_float();
      if (d == 0) d = 0;  // 0.0 and -0.0 are equal
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return absl::HashOf(static_cast<int>(v.tag()), bits);
    }
    case ValueTag::Str:
      return absl::HashOf(static_cast<int>(v.tag()), v.as_str());
    case ValueTag::Boolean:
      return absl::HashOf(static_cast<int>(v.tag()), v.as_boolean());
    case ValueTag::Error:
      return absl::HashOf(static_cast<int>(v.tag()), static_cast<int>(v.as_error()));
    case ValueTag::Array: {
      size_t h = absl::HashOf(static_cast<int>(v.tag()), v.as_array().size());
      for (const Value& e : v.as_array()) h = absl::HashOf(h, value_eq_hash(e));
      return h;
    }
    default:
      return absl::HashOf(static_cast<int>(v.tag()));
  }
}

// A key borrowed from a vector of values, not a copy. The vector must neither be resized nor
// destroyed while a map holds such keys; distinct_key_counts keeps to this with a local map over a
// const vector.
struct KeyRef {
  const Value* first;
  size_t len;
};
struct KeyHash {
  size_t operator()(const KeyRef& k) const {
    size_t h = k.len;
    for (size_t i = 0; i < k.len; ++i) h = absl::HashOf(h, value_eq_hash(k.first[i]));
    return h;
  }
};
struct KeyEq {
  bool operator()(const KeyRef& a, const KeyRef& b) const {
    if (a.len != b.len) return false;
    for (size_t i = 0; i < a.len; ++i) {
      if (!value_eq(a.first[i], b.first[i])) return false;
    }
    return true;
  }
};

// The occurrence counts of the distinct keys, in first-seen order. The keys are the first `take`
// values of each consecutive slice of `width` values (a prefix when take < width).
std::vector<uint64_t> distinct_key_counts(const std::vector<Value>& values, size_t width, size_t take) {
  // The map gives each key its index in counts, which is what keeps the first-seen order. With the
  // values A, 1, A, 2, B, 1 and a width of 2, take 2 finds three keys and returns 1, 1, 1, while
  // take 1 compares only A, A, B and returns 2, 1.
  std::vector<uint64_t> counts;
  if (width == 0) return counts;
  FlatMap<KeyRef, size_t, KeyHash, KeyEq> seen;
  // A trailing slice shorter than width is ignored, so callers that cannot accept one test the
  // size first, as rule_pivotby does.
  for (size_t at = 0; at + width <= values.size(); at += width) {
    auto [it, inserted] = seen.try_emplace(KeyRef{values.data() + at, take}, counts.size());
    if (inserted) {
      counts.push_back(1);
    } else {
      ++counts[it->second];
    }
  }
  return counts;
}

// --- Readings of arguments.

// An array argument: a range reference (its cells in row order, read only when asked for), or an
// evaluated argument with its value.
struct ArrayArg {
  // Starts as Failure, so array_arg can return its untouched result as soon as a sheet is missing
  // or an evaluation fails.
  enum class Kind { Failure, Scalar, Array } kind = Kind::Failure;
  SpillShape shape;            // Array only
  std::vector<Value> values;   // Array: the elements (of a range: only when asked for)
  Value scalar;                // Scalar only

  [[nodiscard]] bool is_array() const { return kind == Kind::Array; }
};

// What a rule works with: the context for evaluating arguments and the element count n of the
// result being shaped. It is made for one rule call and holds the context by reference, so it must
// not outlive it.
class Rules {
 public:
  Rules(const SpillShapeContext& context, uint64_t n) : context_(context), n_(n) {}

  SpillShape row() const { return spill_row_shape(n_); }
  SpillShape fit(uint64_t r, uint64_t c) const { return fitted(r, c, n_); }

  FormulaResult eval(const FormulaExpr& arg) const { return context_.evaluate(arg); }

  // The values of a range's cells in row order; nothing when its sheet is missing or the range is
  // larger than any range argument may be (a function reading it would have refused it).
  std::optional<std::vector<Value>> range_values(const FormulaExpr& range) const {
    const SheetCells* cells = context_.range_sheet(range);
    if (cells == nullptr) return std::nullopt;
    const SpillShape m = range_measure(range);
    // The limit is tested on the saturated product, so the plain product in the reserve below
    // cannot overflow and the amount of memory asked for stays bounded.
    if (sat_mul(m.rows, m.cols) > kMaxRangeArgumentCells) return std::nullopt;
    const uint32_t r0 = std::min(range.row1(), range.row2());
    const uint32_t c0 = std::min(range.col1(), range.col2());
    std::vector<Value> out;
    out.reserve(m.rows * m.cols);
    for (uint64_t r = 0; r < m.rows; ++r) {
      for (uint64_t c = 0; c < m.cols; ++c) {
        out.push_back(read_cell_value(*cells, static_cast<uint32_t>(r0 + r), static_cast<uint32_t>(c0 + c)));
      }
    }
    return out;
  }

  // A range is not evaluated: its shape comes from its corners, and its values stay empty unless
  // want_values is set. An evaluated Array brings its values in either case. A missing sheet is a
  // Failure whether or not the values were wanted.
  ArrayArg array_arg(const FormulaExpr& arg, bool want_values) const {
    ArrayArg out;
    if (is_range(arg)) {
      if (want_values) {
        auto values = range_values(arg);
        if (!values) return out;
        out.values = std::move(*values);
      } else if (context_.range_sheet(arg) == nullptr) {
        return out;
      }
      out.kind = ArrayArg::Kind::Array;
      out.shape = range_measure(arg);
      return out;
    }
    auto value = eval(arg);
    if (!value) return out;
    if (!value->is_array()) {
      out.kind = ArrayArg::Kind::Scalar;
      out.scalar = std::move(*value);
      return out;
    }
    out.kind = ArrayArg::Kind::Array;
    // The shape of a nested call is found by the same rules, so in SORT(TOCOL(...)) the inner call
    // reports n x 1 to the outer one. An inner shape that cannot be determined is taken as one
    // row.
    out.shape = spill_shape(arg, context_, *value).value_or(spill_row_shape(value->as_array().size()));
    out.values = value->as_array();
    return out;
  }

  // Count with a default: nothing when unreadable.
  std::optional<uint64_t> count(Args args, size_t i, uint64_t fallback) const {
    if (i >= args.size()) return fallback;
    auto v = eval(args[i]);
    if (!v) return std::nullopt;
    // Numbers are cut toward zero, so 2.9 counts as 2 and 0.5 as 0. Anything negative, even -0.5,
    // is unreadable, and so is a value that is not a number. The rules that use the result raise 0
    // to 1 themselves.
    if (v->is_integer()) {
      if (v->as_integer() < 0) return std::nullopt;
      return static_cast<uint64_t>(v->as_integer());
    }
    if (v->is_float()) {
      const double d = v->as_float();
      if (d == 0) return 0;
      // Written as a negated comparison so that NaN, for which each comparison is false, is
      // refused along with the negative numbers.
      if (!(d > 0) || !std::isfinite(d)) return std::nullopt;
      const double t = std::trunc(d);
      // The constant is 2^64 as a double, the first value that no longer fits, so the cast below
      // is reached only by values in range.
      if (t >= 18446744073709551615.0) return kMax;
      return static_cast<uint64_t>(t);
    }
    return std::nullopt;
  }

  // Index: nothing when absent or unreadable.
  std::optional<int64_t> index(Args args, size_t i) const {
    if (i >= args.size()) return std::nullopt;
    auto v = eval(args[i]);
    if (!v) return std::nullopt;
    return whole_number(*v);
  }

  // Part count against a limit: nothing when absent, zero or unreadable.
  std::optional<uint64_t> part_count(Args args, size_t i, uint64_t limit) const {
    auto c = index(args, i);
    if (!c || *c == 0) return std::nullopt;
    // The sign only says from which end the part is counted and does not alter its size. Against a
    // limit of 5, both 2 and -2 give 2, and 9 gives 5.
    return std::min(limit, magnitude(*c));
  }

  // Flag: `absent` when there is no such argument, `on_failure` when it cannot be evaluated.
  bool flag(Args args, size_t i, bool absent, bool on_failure) const {
    if (i >= args.size()) return absent;
    auto v = eval(args[i]);
    if (!v) return on_failure;
    return vba_value_is_truthy(*v);
  }

  // The column count of an argument: a range's columns, else the columns of the shape of its
  // evaluated Array (its element count when it has none); nothing for a scalar or a failure.
  std::optional<uint64_t> column_count(const FormulaExpr& arg) const {
    if (is_range(arg)) return range_measure(arg).cols;
    auto v = eval(arg);
    if (!v || !v->is_array()) return std::nullopt;
    if (auto s = spill_shape(arg, context_, *v)) return s->cols;
    return v->as_array().size();
  }

  const SpillShapeContext& context() const { return context_; }
  uint64_t n() const { return n_; }

 private:
  const SpillShapeContext& context_;
  uint64_t n_;
};

// --- The rules, one per function name.

using Rule = Shape (*)(const Rules& k, const FormulaExpr& call, const Value& value);

// No check against n is needed here or in rule_torow, because n x 1 and 1 x n hold exactly n
// elements for every n.
Shape rule_tocol(const Rules& k, const FormulaExpr&, const Value&) { return SpillShape{k.n(), 1}; }
Shape rule_torow(const Rules& k, const FormulaExpr&, const Value&) { return SpillShape{1, k.n()}; }

// An absent or zero count becomes 1, so SEQUENCE(3) is 3 x 1 and SEQUENCE(3,4) with 12 elements is
// 3 x 4. Counts that do not multiply to n give one row.
Shape rule_sequence(const Rules& k, const FormulaExpr& call, const Value&) {
  auto r = k.count(call.args(), 0, 1);
  auto c = k.count(call.args(), 1, 1);
  if (!r || !c) return std::nullopt;
  return k.fit(std::max<uint64_t>(*r, 1), std::max<uint64_t>(*c, 1));
}

// Rounds up without forming a + b - 1, which could overflow: 10 over 4 is 3. The divisor must not
// be zero; the callers raise it to at least 1.
uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The second argument is the height of each column, and n has to include the padding of the last
// one. A height of 4 with 12 elements gives 4 x 3; with 10 elements the candidate is still 4 x 3,
// which is not 10, so the answer is one row.
Shape rule_wrapcols(const Rules& k, const FormulaExpr& call, const Value&) {
  auto w = k.count(call.args(), 1, 0);
  if (!w) return std::nullopt;
  const uint64_t width = std::max<uint64_t>(*w, 1);
  return k.fit(width, ceil_div(k.n(), width));
}
Shape rule_wraprows(const Rules& k, const FormulaExpr& call, const Value&) {
  auto w = k.count(call.args(), 1, 0);
  if (!w) return std::nullopt;
  const uint64_t width = std::max<uint64_t>(*w, 1);
  return k.fit(ceil_div(k.n(), width), width);
}

Shape rule_transpose(const Rules& k, const FormulaExpr& call, const Value& value) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  if (is_range(args[0])) {
    const SpillShape m = range_measure(args[0]);
    return k.fit(m.cols, m.rows);
  }
  // Not evaluated: the argument's own rule with the same element count.
  if (auto s = spill_shape(args[0], k.context(), value)) return SpillShape{s->cols, s->rows};
  return k.row();
}

// TAKE keeps the counted part and DROP what remains. part_count never exceeds the limit it is
// given, so the subtractions for DROP cannot go below zero. Dropping 2 rows and -1 columns from a
// 5 x 3 argument leaves 3 x 2.
Shape take_drop(const Rules& k, const FormulaExpr& call, bool take) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  const ArrayArg a = k.array_arg(args[0], false);
  if (!a.is_array()) return std::nullopt;
  const uint64_t r0 = a.shape.rows;
  const uint64_t c0 = a.shape.cols;
  auto rows = k.part_count(args, 1, r0);
  // A row count that is absent, zero or unreadable leaves the shape undetermined, whereas the same
  // in the column argument keeps all the columns.
  if (!rows) return std::nullopt;
  std::optional<uint64_t> cols;
  if (args.size() > 2) cols = k.part_count(args, 2, c0);
  if (take) return k.fit(*rows, cols ? *cols : c0);
  return k.fit(r0 - *rows, cols ? c0 - *cols : c0);
}
Shape rule_take(const Rules& k, const FormulaExpr& call, const Value&) { return take_drop(k, call, true); }
Shape rule_drop(const Rules& k, const FormulaExpr& call, const Value&) { return take_drop(k, call, false); }

// SORT's answer for an argument of fewer than two rows or columns.
SpillShape thin_sort_shape(const Rules& k, uint64_t c0) { return c0 == 1 ? SpillShape{k.n(), 1} : k.row(); }

// Sorting reorders rows or columns without removing any, so the result has the shape of the
// argument and neither the sort keys nor the direction need to be evaluated.
Shape rule_sort(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  const ArrayArg a = k.array_arg(args[0], false);
  if (!a.is_array()) return std::nullopt;
  if (a.shape.rows < 2 || a.shape.cols < 2) return thin_sort_shape(k, a.shape.cols);
  return k.fit(a.shape.rows, a.shape.cols);
}

Shape rule_sortby(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  const ArrayArg a = k.array_arg(args[0], false);
  if (!a.is_array()) return std::nullopt;
  if (a.shape.rows < 2 || a.shape.cols < 2) return k.row();
  return k.fit(a.shape.rows, a.shape.cols);
}

Shape rule_unique(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  ArrayArg a = k.array_arg(args[0], false);
  if (!a.is_array()) return std::nullopt;
  const uint64_t r0 = a.shape.rows;
  const uint64_t c0 = a.shape.cols;
  const bool by_column = k.flag(args, 1, false, false);
  const bool exactly_once = k.flag(args, 2, false, false);
  // Items of one value each: a column of rows, or a row of columns.
  if (!by_column && c0 == 1) return SpillShape{k.n(), 1};
  if (by_column && r0 == 1) return k.row();
  // The cells of a range are read only now, because the one-dimensional cases above are settled
  // from n alone.
  if (is_range(args[0])) {
    auto values = k.range_values(args[0]);
    if (!values) return std::nullopt;
    a.values = std::move(*values);
  }
  // An evaluated argument whose shape does not cover its values has no keys to compare.
  if (sat_mul(r0, c0) > a.values.size()) return k.row();
  std::vector<uint64_t> counts;
  // The values lie row by row, so a column is not contiguous. The columns are first copied one
  // after another, which lets distinct_key_counts treat each as a slice of r0 values; rows can be
  // used as they lie.
  if (by_column) {
    std::vector<Value> columns;
    columns.reserve(r0 * c0);
    for (uint64_t j = 0; j < c0; ++j) {
      std::vector<Value> column = copy_column_values(a.values, c0, j, 0, r0);
      for (Value& v : column) columns.push_back(std::move(v));
    }
    counts = distinct_key_counts(columns, r0, r0);
  } else {
    counts = distinct_key_counts(a.values, c0, c0);
  }
  // With the third argument set, only keys that occur once remain: counts of 2, 1, 1 give 2 items,
  // and 3 without it.
  const uint64_t distinct =
      exactly_once ? static_cast<uint64_t>(std::count(counts.begin(), counts.end(), uint64_t{1})) : counts.size();
  return by_column ? k.fit(r0, distinct) : k.fit(distinct, c0);
}

Shape rule_filter(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  const uint64_t n = k.n();
  if (is_range(args[0])) {
    const uint64_t c = range_measure(args[0]).cols;
    // The columns of a range number at least 1, so the remainder can be taken. Keeping whole rows
    // leaves the width as it was: 12 elements over 3 columns are 4 x 3.
    if (n % c == 0) return SpillShape{n / c, c};
    return SpillShape{1, n};
  }
  const ArrayArg a = k.array_arg(args[0], false);
  if (!a.is_array()) return std::nullopt;
  const uint64_t r0 = a.shape.rows;
  const uint64_t c0 = a.shape.cols;

  // The include argument: a column filter when its width matches the columns.
  bool row_filter = false;
  uint64_t width = 0;
  ArrayArg include;
  if (args.size() > 1) {
    include = k.array_arg(args[1], true);
    if (include.is_array()) {
      // An include argument of one row may select columns, so its width is noted for the
      // comparison with c0. One of several rows selects rows, and a scalar counts as one column
      // wide.
      if (include.shape.rows == 1) {
        width = include.shape.cols;
      } else {
        row_filter = true;
      }
    } else if (include.kind == ArrayArg::Kind::Scalar) {
      width = 1;
    }
  }
  // For a column filter all r0 rows stay and the true entries are the columns kept: TRUE, FALSE,
  // TRUE over a 4 x 3 argument gives 4 x 2, which must then agree with n.
  if (!row_filter && width == c0) {
    uint64_t kept = 0;
    if (include.is_array()) {
      for (const Value& v : include.values) kept += vba_value_is_truthy(v) ? 1 : 0;
    } else if (include.kind == ArrayArg::Kind::Scalar) {
      kept = vba_value_is_truthy(include.scalar) ? 1 : 0;
    }
    return k.fit(r0, kept);
  }
  // The zero test has to come first, because the remainder by c0 would otherwise divide by zero.
  if (c0 == 0 || n % c0 != 0) return k.row();
  return SpillShape{n / c0, c0};
}

Shape choose(const Rules& k, const FormulaExpr& call, bool columns) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  const ArrayArg a = k.array_arg(args[0], false);
  if (!a.is_array()) return std::nullopt;
  const uint64_t r = a.shape.rows;
  const uint64_t c = a.shape.cols;
  if (r < 2 || c < 2) return k.row();
  const uint64_t limit = columns ? c : r;
  // The loop only checks that each position exists; the shape itself depends on how many index
  // arguments there are. An index that fails to evaluate leaves the shape undetermined, while one
  // that is not a number, an Array included, gives one row.
  for (size_t i = 1; i < args.size(); ++i) {
    auto v = k.eval(args[i]);
    if (!v) return std::nullopt;
    auto index = whole_number(*v);
    if (!index) return k.row();
    uint64_t position = 0;
    if (*index < 1) {
      // i + limit must be at least 0.
      const uint64_t back = magnitude(*index);
      // Positions below 1 count back from the end. With a limit of 4, -1 becomes position 3, -4
      // becomes 0 and -5 is refused here. An index of 0 becomes 4, which the test after this block
      // refuses.
      if (back > limit) return k.row();
      position = limit - back;
    } else {
      position = static_cast<uint64_t>(*index) - 1;
    }
    if (position >= limit) return k.row();
  }
  const uint64_t picked = args.size() - 1;
  return columns ? k.fit(r, picked) : k.fit(picked, c);
}
Shape rule_choosecols(const Rules& k, const FormulaExpr& call, const Value&) { return choose(k, call, true); }
Shape rule_chooserows(const Rules& k, const FormulaExpr& call, const Value&) { return choose(k, call, false); }

// Sizes add up in the direction of stacking, and the largest one decides the other direction, so n
// must include the padding of the narrower arguments. VSTACK of a 2 x 3 and a 1 x 2 argument gives
// 3 x 3, or 9 elements. A scalar counts as 1 x 1.
Shape stack(const Rules& k, const FormulaExpr& call, bool vertical) {
  uint64_t sum = 0;
  uint64_t widest = 0;
  for (const FormulaExpr& arg : call.args()) {
    const ArrayArg a = k.array_arg(arg, false);
    if (a.kind == ArrayArg::Kind::Failure) return std::nullopt;
    const SpillShape s = a.is_array() ? a.shape : SpillShape{1, 1};
    sum = sat_add(sum, vertical ? s.rows : s.cols);
    widest = std::max(widest, vertical ? s.cols : s.rows);
  }
  return vertical ? k.fit(sum, widest) : k.fit(widest, sum);
}
Shape rule_vstack(const Rules& k, const FormulaExpr& call, const Value&) { return stack(k, call, true); }
Shape rule_hstack(const Rules& k, const FormulaExpr& call, const Value&) { return stack(k, call, false); }

Shape rule_index(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  if (!is_range(args[0])) return k.row();
  const SpillShape m = range_measure(args[0]);
  auto row = k.index(args, 1);
  if (!row) return std::nullopt;
  std::optional<int64_t> col;
  if (args.size() > 2) {
    col = k.index(args, 2);
    if (!col) return std::nullopt;
  }
  // An index of 0 stands for the whole extent. Over a 5 x 3 range, row 0 with column 2, or with no
  // column argument, gives 5 x 1; row 2 with column 0 gives 1 x 3; and 0 with 0 gives the whole 5
  // x 3.
  const bool whole_columns = col && *col == 0;
  if (*row != 0) return whole_columns ? k.fit(1, m.cols) : k.row();
  return whole_columns ? k.fit(m.rows, m.cols) : k.fit(m.rows, 1);
}

Shape rule_frequency(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.size() < 2) return std::nullopt;
  uint64_t bins = 0;
  if (is_range(args[1])) {
    const SpillShape m = range_measure(args[1]);
    bins = sat_mul(m.rows, m.cols);
  } else if (auto v = k.eval(args[1])) {
    bins = v->is_array() ? v->as_array().size() : 1;
  }
  // The result has one element more than there are bins, for the values above the last bin: 4 bins
  // go with a column of 5. The addition saturates because bins may already be at kMax.
  if (k.n() == sat_add(bins, 1)) return SpillShape{k.n(), 1};
  return k.row();
}

Shape rule_trend(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.size() < 2 || !is_range(args[1]) || range_measure(args[1]).cols == 1) return k.row();
  if (args.size() == 2) return std::nullopt;
  if (!is_range(args[2])) return k.row();
  if (k.n() == range_measure(args[2]).rows) return SpillShape{k.n(), 1};
  return k.row();
}

Shape rule_linest(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  // With the known values alone there is a single x column, which makes one slope and one
  // intercept.
  if (args.size() < 2) return k.fit(1, 2);
  uint64_t x = 1;
  if (is_range(args[1])) {
    x = range_measure(args[1]).cols;
  } else if (auto v = k.eval(args[1]); v && v->is_array()) {
    x = spill_shape(args[1], k.context(), *v).value_or(spill_row_shape(v->as_array().size())).cols;
  }
  if (args.size() == 2) return k.fit(1, sat_add(x, 1));
  // The constant counts as wanted when its argument is absent or fails, and the statistics as not
  // wanted. With 3 x columns that is 1 x 4; statistics make it 5 x 4, and switching the constant
  // off as well makes it 5 x 3.
  const bool with_const = k.flag(args, 2, true, true);
  const bool stats = k.flag(args, 3, false, false);
  return k.fit(stats ? 5 : 1, with_const ? sat_add(x, 1) : x);
}

// Rows of TEXTSPLIT: pieces between the earliest (then longest) matches of the delimiters. Each
// delimiter's next match is searched again only once the scan has passed it, so a long text is
// read a bounded number of times per delimiter.
uint64_t textsplit_rows(std::string_view text, const std::vector<std::string>& delimiters, bool ignore_empty) {
  if (delimiters.empty()) return 1;
  constexpr size_t kNone = std::string_view::npos;
  std::vector<size_t> next(delimiters.size(), 0);
  std::vector<bool> searched(delimiters.size(), false);
  uint64_t rows = 0;
  size_t at = 0;
  while (true) {
    size_t best = kNone;
    size_t best_len = 0;
    for (size_t d = 0; d < delimiters.size(); ++d) {
      const std::string& delimiter = delimiters[d];
      // An empty delimiter would match at the current position with length 0, and the scan would
      // never advance.
      if (delimiter.empty()) continue;
      // A remembered match is still good while it lies at or after the scan position. Once a
      // delimiter has no further match it is never searched for again, because moving forward
      // cannot bring one back.
      if (!searched[d] || (next[d] != kNone && next[d] < at)) {
        next[d] = text.find(delimiter, at);
        searched[d] = true;
      }
      const size_t found = next[d];
      if (found == kNone) continue;
      if (found < best || (found == best && delimiter.size() > best_len)) {
        best = found;
        best_len = delimiter.size();
      }
    }
    if (best == kNone) {
      // The text after the last delimiter is a piece too, even when it is empty. Splitting "A,,B"
      // at commas counts 3 pieces, or 2 when empty ones are ignored.
      if (!(ignore_empty && at == text.size())) ++rows;
      return rows;
    }
    if (!(ignore_empty && best == at)) ++rows;
    at = best + best_len;
  }
}

Shape rule_textsplit(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  auto subject = k.eval(args[0]);
  if (!subject) return std::nullopt;
  // The text and the delimiters go through the same conversion, so that they are compared in the
  // same form.
  auto text = formula_value_text_upper(*subject);
  if (!text) return std::nullopt;
  std::vector<std::string> delimiters;
  if (args.size() > 2) {
    if (auto d = k.eval(args[2])) {
      if (d->is_array()) {
        for (const Value& e : d->as_array()) {
          auto t = formula_value_text_upper(e);
          if (!t) {
            // One delimiter that has no text discards the whole list, including those already
            // read, and the text then counts as a single row.
            delimiters.clear();
            break;
          }
          delimiters.push_back(std::move(*t));
        }
      } else if (auto t = formula_value_text_upper(*d)) {
        delimiters.push_back(std::move(*t));
      }
    }
  }
  if (std::all_of(delimiters.begin(), delimiters.end(), [](const std::string& d) { return d.empty(); })) {
    delimiters.clear();
  }
  const bool ignore_empty = k.flag(args, 3, false, false);
  const uint64_t p = textsplit_rows(*text, delimiters, ignore_empty);
  // Only the row delimiters are scanned; the columns follow from n, so 2 rows and 6 elements give
  // 2 x 3. The count p can be 0 when all pieces are empty and ignored, hence the test before the
  // remainder.
  if (p > 0 && k.n() % p == 0) return SpillShape{p, k.n() / p};
  return k.row();
}

bool is_call_named(const FormulaExpr& e, std::string_view name) { return e.is(FormulaExprKind::Call) && e.name() == name; }

Shape rule_groupby(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  auto k1 = k.column_count(args[0]);
  if (!k1) return std::nullopt;
  if (args.size() == 1) return std::nullopt;
  auto k2 = k.column_count(args[1]);
  if (!k2) return std::nullopt;
  if (args.size() == 2) return k.row();
  uint64_t f = 1;
  if (is_call_named(args[2], "HSTACK")) f = std::max<uint64_t>(args[2].args().size(), 1);
  // A row holds the key columns followed by each value column once per function. Two key columns,
  // one value column and an HSTACK of two functions make a width of 4, so 12 elements are 3 x 4.
  const uint64_t w = sat_add(*k1, sat_mul(*k2, f));
  if (w > 0 && w != kMax && k.n() % w == 0) return SpillShape{k.n() / w, w};
  return k.row();
}

// PIVOTBY's row fields, column fields and values: the cells of a range, or an evaluated value.
struct Fields {
  bool is_array = false;
  std::vector<Value> values;  // Array only
  Value scalar;
};

// Both forms end up as a list owned by the result, because rule_pivotby later erases the header
// rows from it.
std::optional<Fields> read_fields(const Rules& k, const FormulaExpr& arg) {
  Fields out;
  if (is_range(arg)) {
    auto values = k.range_values(arg);
    if (!values) return std::nullopt;
    out.is_array = true;
    out.values = std::move(*values);
    return out;
  }
  auto v = k.eval(arg);
  if (!v) return std::nullopt;
  if (v->is_array()) {
    out.is_array = true;
    out.values = v->as_array();
  } else {
    out.scalar = std::move(*v);
  }
  return out;
}

// The column count of a field argument from its range or its value; nothing for a scalar.
std::optional<uint64_t> field_columns(const Rules& k, const FormulaExpr& arg, const Fields& fields) {
  if (is_range(arg)) return range_measure(arg).cols;
  if (!fields.is_array) return std::nullopt;
  if (auto s = spill_shape(arg, k.context(), Value::array(fields.values))) return s->cols;
  return fields.values.size();
}

// Depth of a total argument: absent or failing 0; nothing for a value that is not a whole number.
std::optional<int64_t> read_depth(const Rules& k, Args args, size_t i) {
  if (i >= args.size()) return 0;
  auto v = k.eval(args[i]);
  if (!v) return 0;
  if (v->is_integer()) return v->as_integer();
  if (v->is_float() && std::isfinite(v->as_float()) && std::trunc(v->as_float()) == v->as_float()) {
    return whole_number(*v);
  }
  return std::nullopt;
}

Shape rule_pivotby(const Rules& k, const FormulaExpr& call, const Value&) {
  Args args = call.args();
  if (args.empty()) return std::nullopt;
  auto rf = read_fields(k, args[0]);
  if (!rf) return std::nullopt;
  if (args.size() == 1) return std::nullopt;
  auto cf = read_fields(k, args[1]);
  if (!cf) return std::nullopt;
  std::optional<Fields> v;
  // A failed reading does not end the rule here. The width of a range still comes from its
  // corners, and any other failed argument is turned away where vw is set.
  if (args.size() > 2) v = read_fields(k, args[2]);

  // The field widths must be taken before drop_headers runs: for an evaluated argument they are
  // derived from the element count, which has to be that of the whole argument.
  auto kr_opt = field_columns(k, args[0], *rf);
  if (!kr_opt) return std::nullopt;
  auto kc_opt = field_columns(k, args[1], *cf);
  if (!kc_opt) return std::nullopt;
  if (args.size() < 3) return std::nullopt;
  const uint64_t kr = *kr_opt;
  const uint64_t kc = *kc_opt;

  uint64_t vc = 1;
  if (is_range(args[2])) {
    vc = range_measure(args[2]).cols;
  } else if (v && v->is_array) {
    vc = v->values.size();
  }

  // Header rows: removed from the fields when present.
  auto drop_headers = [&]() -> bool {
    // Everything is tested before anything is erased, so either both fields lose their first row
    // or neither does.
    if (!rf->is_array || !cf->is_array || kr == 0 || kc == 0 || rf->values.size() < kr || cf->values.size() < kc) {
      return false;
    }
    rf->values.erase(rf->values.begin(), rf->values.begin() + static_cast<ptrdiff_t>(kr));
    cf->values.erase(cf->values.begin(), cf->values.begin() + static_cast<ptrdiff_t>(kc));
    return true;
  };
  uint64_t header = 0;
  if (args.size() >= 5) {
    int64_t h = 3;
    if (auto hv = k.eval(args[4])) {
      std::optional<int64_t> whole;
      if (hv->is_integer()) {
        whole = hv->as_integer();
      } else if (hv->is_float() && std::isfinite(hv->as_float()) && std::trunc(hv->as_float()) == hv->as_float()) {
        whole = whole_number(*hv);
      }
      if (!whole) return k.row();
      h = *whole;
    }
    if (h >= 4 || h < 0) return k.row();
    // The settings 1 and 3 say that the fields carry headers, which must go before the keys are
    // counted or the header text would count as a key. The settings 2 and 3 add a header row to
    // the result. A setting that fails to evaluate is treated as 3.
    if ((h == 1 || h == 3) && !drop_headers()) return std::nullopt;
    header = h >= 2 ? 1 : 0;
  } else {
    // values[vc] is the cell right below values[0], so text above a number, such as Sales above
    // 120, is taken for a header. The size test comes first so that this second row exists.
    const bool detected = vc != 0 && v && v->is_array && v->values.size() > vc && v->values[0].is_str() &&
                          (v->values[vc].is_integer() || v->values[vc].is_float());
    if (detected) {
      if (!drop_headers()) return std::nullopt;
      header = (kr >= 2 || kc >= 2) ? 1 : 0;
    } else {
      header = 1;
    }
  }

  // Distinct keys of the fields.
  auto distinct = [](const Fields& f, uint64_t width) -> std::optional<uint64_t> {
    const std::vector<Value> single = f.is_array ? std::vector<Value>{} : std::vector<Value>{f.scalar};
    const std::vector<Value>& values = f.is_array ? f.values : single;
    // A field must split into whole rows; otherwise distinct_key_counts would silently leave out
    // the last, partial one.
    if (width == 0 || values.size() % width != 0) return std::nullopt;
    return distinct_key_counts(values, width, width).size();
  };
  auto nr = distinct(*rf, kr);
  if (!nr) return std::nullopt;
  auto nc = distinct(*cf, kc);
  if (!nc) return std::nullopt;

  uint64_t vw = 0;
  if (is_range(args[2])) {
    vw = range_measure(args[2]).cols;
  } else if (v && v->is_array) {
    auto s = spill_shape(args[2], k.context(), Value::array(v->values));
    vw = s ? s->cols : v->values.size();
  } else {
    return std::nullopt;
  }

  auto rd = read_depth(k, args, 5);
  if (!rd) return std::nullopt;
  auto cd = read_depth(k, args, 7);
  if (!cd) return std::nullopt;
  auto outside = [](int64_t d) { return d < -2 || d > 2; };
  // The steps below rely on this test. It makes sure that args[3] exists, and that a depth of 2 or
  // -2 occurs only with at least two field columns, so that the prefixes of kc - 1 and kr - 1
  // values are never empty.
  if (outside(*rd) || outside(*cd) || (kr < 2 && magnitude(*rd) > 1) || (kc < 2 && magnitude(*cd) > 1) ||
      args.size() == 3) {
    return k.row();
  }

  uint64_t w = vw;
  uint64_t e = 1;
  // Functions in an HSTACK stand side by side and multiply the width of each column key, while
  // functions in a VSTACK stand below each other and multiply the rows of each row key. A single
  // function leaves both factors as they are.
  if (is_call_named(args[3], "HSTACK")) {
    w = sat_mul(vw, std::max<uint64_t>(args[3].args().size(), 1));
  } else if (is_call_named(args[3], "VSTACK") && !args[3].args().empty()) {
    e = args[3].args().size();
  }

  uint64_t column_keys = *nc;
  if (magnitude(*cd) >= 2) {
    if (!cf->is_array) return k.row();
    // At this depth each distinct key without its last column adds a subtotal. The keys North/A,
    // North/B and South/A count 3, and their prefixes North and South add 2, which makes 5.
    column_keys = sat_add(column_keys, distinct_key_counts(cf->values, kc, kc - 1).size());
  }
  uint64_t cols = sat_add(kr, sat_mul(column_keys, w));
  if (*rd != 0 || *cd != 0) cols = sat_add(cols, w);

  uint64_t subtotal_rows = 0;
  if (magnitude(*rd) >= 2) {
    if (!rf->is_array) return k.row();
    subtotal_rows = distinct_key_counts(rf->values, kr, kr - 1).size();
  }
  uint64_t rows = sat_add(sat_mul(*nr, e), sat_mul(subtotal_rows, e));
  rows = sat_add(rows, header);
  if (*cd != 0) rows = sat_add(rows, e);
  // With one-column fields, 3 row keys, 2 column keys, one value column, one function and a header
  // row, depths of 0 give 4 x 3, or 12 elements. Depths of 1 add one row and one column, giving 5
  // x 4, or 20. If the total differs from n, the answer is one row.
  return k.fit(rows, cols);
}

struct NamedRule {
  std::string_view name;
  Rule rule;
};

// Names must be written in upper case, because spill_shape converts the called name before
// comparing. Functions whose results are laid out alike share a rule. Adding or removing an entry
// means changing the count asserted below.
constexpr NamedRule kRules[] = {
    {"TOCOL", rule_tocol},         {"TOROW", rule_torow},         {"MODE.MULT", rule_tocol},
    {"SEQUENCE", rule_sequence},   {"RANDARRAY", rule_sequence},  {"MAKEARRAY", rule_sequence},
    {"WRAPCOLS", rule_wrapcols},   {"WRAPROWS", rule_wraprows},   {"TRANSPOSE", rule_transpose},
    {"TAKE", rule_take},           {"DROP", rule_drop},           {"SORT", rule_sort},
    {"SORTBY", rule_sortby},       {"UNIQUE", rule_unique},       {"FILTER", rule_filter},
    {"CHOOSECOLS", rule_choosecols}, {"CHOOSEROWS", rule_chooserows}, {"VSTACK", rule_vstack},
    {"HSTACK", rule_hstack},       {"INDEX", rule_index},         {"FREQUENCY", rule_frequency},
    {"TREND", rule_trend},         {"GROWTH", rule_trend},        {"LINEST", rule_linest},
    {"LOGEST", rule_linest},       {"TEXTSPLIT", rule_textsplit}, {"GROUPBY", rule_groupby},
    {"PIVOTBY", rule_pivotby},
};
static_assert(std::size(kRules) == 28);

// Changes only the letters a to z, independent of the locale, so the bytes of other characters
// pass through unaltered.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

}  // namespace

// The sheets are kept by pointer and must outlive the context. When the formula's own sheet has no
// entry, a shared empty one takes its place, so cells_ can always be dereferenced.
SpillShapeContext::SpillShapeContext(const PerSheet<SheetCells>& sheets, std::string_view own_sheet,
                                     const HiddenRowsView* hidden_rows)
    : sheets_(&sheets), own_sheet_(own_sheet), hidden_rows_(hidden_rows) {
  static const SheetCells kNoCells;
  auto it = sheets.find(own_sheet);
  cells_ = it == sheets.end() ? &kNoCells : &it->second;
}

const SheetCells* SpillShapeContext::range_sheet(const FormulaExpr& range) const {
  // A reference without a sheet prefix reads the formula's own cells. With a prefix it needs the
  // table of sheets, and without that table or a matching entry the result is null, which the
  // rules treat as a failed argument.
  if (range.sheet() == nullptr) return cells_;
  if (sheets_ == nullptr) return nullptr;
  auto it = sheets_->find(normalize_formula_sheet_name(own_sheet_, range.sheet()));
  return it == sheets_->end() ? nullptr : &it->second;
}

FormulaResult SpillShapeContext::evaluate(const FormulaExpr& arg) const {
  if (sheets_ == nullptr) return eval_formula_expr(arg, *cells_);
  if (!formula_expr_has_sheet_prefix(arg)) {
    // Held in a named variable so that it lasts until the evaluation has returned; a temporary
    // would be destroyed at the end of its own statement.
    const ReferenceSheetsScope reference_sheets(ReferenceSheets{sheets_, nullptr, own_sheet_, hidden_rows_});
    return eval_formula_expr(arg, *cells_);
  }
  // The combined view is built for the first argument with a sheet prefix and kept for later ones,
  // a failure included. It is not rebuilt if the sheets change afterwards, so a context belongs to
  // one state of the workbook. Filling it in a const method without a lock also means that one
  // context must not be used by several threads at once.
  if (!view_) {
    view_.emplace([&]() -> Result<CombinedView> {
      std::vector<std::string> keys;
      keys.reserve(sheets_->size());
      for (const auto& entry : *sheets_) keys.push_back(entry.first);
      auto bands = build_sheet_row_bands(keys);
      if (!bands) return fail(std::move(bands.error()));
      auto cells = build_combined_cell_view(*sheets_, *bands);
      if (!cells) return fail(std::move(cells.error()));
      const size_t position = bands->position(normalize_formula_sheet_name(own_sheet_, nullptr));
      // A position of 0 is replaced by 1, so the evaluation below is given a position of at least
      // 1.
      return CombinedView{std::move(*bands), std::move(*cells), position == 0 ? 1 : position};
    }());
  }
  if (!*view_) return fail((*view_).error());
  const CombinedView& view = **view_;
  // The argument is lowered with the same bands the combined cells were built from; with different
  // bands its references would point at the wrong rows.
  auto lowered = lower_formula_to_bands(arg, own_sheet_, view.bands);
  if (!lowered) return fail(std::move(lowered.error()));
  const ReferenceSheetsScope reference_sheets(ReferenceSheets{nullptr, &view.bands, own_sheet_, hidden_rows_});
  return eval_argument_with_sheet_position(view.position, sheets_->size(), *lowered, view.cells);
}

// An empty result is 0 x 0 and not 1 x 0; in both branches rows times columns equals n.
SpillShape spill_row_shape(uint64_t n) { return n > 0 ? SpillShape{1, n} : SpillShape{0, 0}; }

std::optional<SpillShape> spill_shape(const FormulaExpr& expr, const SpillShapeContext& context, const Value& value) {
  if (!value.is_array()) return std::nullopt;
  const uint64_t n = value.as_array().size();
  // A value built with its columns knows its shape; the rules below are for the others.
  if (const uint32_t cols = value.array_cols(); cols != 0) return SpillShape{n / cols, cols};
  // A range answers from its corners, but only if they account for exactly n elements; otherwise
  // the shape is undetermined, with no fallback to one row. The overflow test comes first because
  // a wrapped product could match n.
  if (expr.is(FormulaExprKind::Range)) {
    const SpillShape m = range_measure(expr);
    if (m.rows != 0 && m.cols > kMax / m.rows) return std::nullopt;
    if (m.rows * m.cols == n) return m;
    return std::nullopt;
  }
  if (!expr.is(FormulaExprKind::Call)) return spill_row_shape(n);
  const std::string name = ascii_upper(expr.name());
  // The first entry with the name decides, and its answer is returned even when it is empty. One
  // row is the answer only for functions that have no rule.
  for (const NamedRule& r : kRules) {
    if (r.name == name) return r.rule(Rules(context, n), expr, value);
  }
  return spill_row_shape(n);
}

}  // namespace vorpane
