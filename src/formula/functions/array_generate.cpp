// Stacking and generating arrays: HSTACK, VSTACK, SEQUENCE, RANDARRAY and SINGLE, with the
// per-thread generator behind RANDARRAY. HSTACK and VSTACK read each argument with its inferred
// shape and pad the lines an argument lacks with #N/A.
#include "formula/formula_eval.h"
#include "formula/evaluation_limits.h"
#include "formula/functions/array.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/iteration_helpers.h"
#include "formula/result_shapes.h"
#include "types/coercion.h"
#include "types/work_meter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vorpane {
namespace {

constexpr char kMsgSequenceArity[] = "SEQUENCE requires at least 1 argument";
constexpr char kMsgSingleEmpty[] = "SINGLE: empty array";
constexpr char kMsgMaxBelowMin[] = "RANDARRAY: max must be >= min";
constexpr char kMsgDimensionsPositive[] = "{} dimensions must be positive integers";

// Zero marks a thread without a state yet. It can serve as the mark because neither seeding nor
// the xorshift steps on a nonzero state ever produce it.
constexpr uint64_t kUnseeded = 0;
thread_local uint64_t t_random_state = kUnseeded;

// Clamps at the largest uint64_t instead of wrapping round to a small total that would pass a
// later limit check.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Each row of the result is the matching row of every argument, side by side: as high as the
// tallest argument and as wide as all of them together. HSTACK(A1:A3, B1:B2) makes 3 x 2 values,
// and its third row is A3 and #N/A.
FormulaResult fn_hstack(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto grids = collect_value_grids(args, cells);
  if (!grids) return fail(std::move(grids.error()));
  // With at most one row in each argument there are no shorter columns to pad, so the values are
  // moved end to end out of the grids.
  const bool one_line = std::all_of(grids->begin(), grids->end(), [](const ValueGrid& g) { return g.rows <= 1; });
  if (one_line) {
    uint64_t count = 0;
    for (const ValueGrid& g : *grids) count = saturating_add(count, g.values.size());
    if (count > array_result_limit()) return fail(array_result_limit_message("HSTACK", count));
    std::vector<Value> out;
    out.reserve(count);
    for (ValueGrid& g : *grids) {
      out.insert(out.end(), std::make_move_iterator(g.values.begin()), std::make_move_iterator(g.values.end()));
    }
    return grid_into_value(std::move(out), out.size());
  }
  size_t rows = 0;
  uint64_t width = 0;
  for (const ValueGrid& g : *grids) {
    rows = std::max(rows, g.rows);
    width = saturating_add(width, g.cols);
  }
  const unsigned __int128 count = static_cast<unsigned __int128>(rows) * width;
  if (count > array_result_limit()) return fail(array_result_limit_message("HSTACK", count));
  std::vector<Value> out;
  out.reserve(static_cast<size_t>(count));
  const Value missing = Value::error(ErrorCode::NA);
  for (size_t i = 0; i < rows; ++i) {
    for (const ValueGrid& g : *grids) {
      // Only the lines the values fill are read; the others are padded.
      const size_t lines = g.values.size() / (g.cols == 0 ? 1 : g.cols);
      // The division rounds down, so a partly filled last line counts as absent: 5 values in 2
      // columns give 2 lines, and at i = 2 the argument is padded with two #N/A.
      if (i < lines) {
        out.insert(out.end(), g.values.begin() + static_cast<ptrdiff_t>(i * g.cols),
                   g.values.begin() + static_cast<ptrdiff_t>(i * g.cols + g.cols));
      } else {
        out.insert(out.end(), g.cols, missing);
      }
    }
  }
  return grid_into_value(std::move(out), static_cast<size_t>(width));
}

// The rows of the arguments follow one another, each widened to the widest argument: VSTACK(A1:C1,
// A2:B2) gives 2 x 3 values, the last of them #N/A. Unlike in fn_hstack, an argument with fewer
// values than its shape makes the whole result #VALUE!.
FormulaResult fn_vstack(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto grids = collect_value_grids(args, cells);
  if (!grids) return fail(std::move(grids.error()));
  size_t width = 0;
  uint64_t rows = 0;
  for (const ValueGrid& g : *grids) {
    width = std::max(width, g.cols);
    rows = saturating_add(rows, g.rows);
    // A shape that promises more values than were produced is never read beyond.
    if (g.rows != 0 && g.cols > g.values.size() / g.rows) return Value::error(ErrorCode::Value);
  }
  const unsigned __int128 count = static_cast<unsigned __int128>(rows) * width;
  if (count > array_result_limit()) return fail(array_result_limit_message("VSTACK", count));
  std::vector<Value> out;
  out.reserve(static_cast<size_t>(count));
  const Value missing = Value::error(ErrorCode::NA);
  for (const ValueGrid& g : *grids) {
    for (size_t r = 0; r < g.rows; ++r) {
      for (size_t i = 0; i < width; ++i) out.push_back(i < g.cols ? g.values[r * g.cols + i] : missing);
    }
  }
  return grid_into_value(std::move(out), width);
}

// SEQUENCE's and RANDARRAY's rows and columns: an Integer above 0, or a finite whole Float above 0
// (up to 2^64, saturating).
Result<uint64_t> dimension_arg(const FormulaExpr& arg, std::string_view name, const SheetCells& cells) {
  // Zero, negative numbers, fractions, non-finite numbers and values that are neither Integer nor
  // Float all fall through to the message at the end.
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  if (v->is_integer() && v->as_integer() > 0) return static_cast<uint64_t>(v->as_integer());
  if (v->is_float()) {
    const double x = v->as_float();
    if (std::isfinite(x) && x > 0 && std::trunc(x) == x) {
      if (x > 18446744073709551616.0) return fail(fmt::format(kMsgDimensionTooLarge, name));
      // 2^64 is exact as a double but one past the largest uint64_t, so it is clamped where the
      // cast would be undefined. Anything larger has already been refused.
      return x >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(x);
    }
  }
  return fail(fmt::format(kMsgDimensionsPositive, name));
}

Result<uint64_t> sequence_dimension_arg(const FormulaExpr& arg, const SheetCells& cells) {
  return dimension_arg(arg, "SEQUENCE", cells);
}

Result<uint64_t> randarray_dimension_arg(const FormulaExpr& arg, const SheetCells& cells) {
  return dimension_arg(arg, "RANDARRAY", cells);
}

// rows x columns, or the function's own message when the product leaves 64 bits or the bound.
Result<size_t> generated_count(uint64_t rows, uint64_t cols, std::string_view name) {
  // The product needs 128 bits: in 64, 2^32 rows by 2^32 columns would wrap to 0 and pass both
  // checks. Callers allocate only after this succeeds.
  const unsigned __int128 count = static_cast<unsigned __int128>(rows) * cols;
  if (count > std::numeric_limits<uint64_t>::max()) return fail(fmt::format(kMsgDimensionsTooLarge, name));
  if (count > array_result_limit()) return fail(array_result_limit_message(name, count));
  return static_cast<size_t>(count);
}

// Fills rows x columns in row-major order, from start by step: SEQUENCE(2,3,10,5) gives 10, 15, 20
// and then 25, 30, 35. An argument left empty keeps its default of 1, so SEQUENCE(,3) is one row
// of three.
FormulaResult fn_sequence(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  uint64_t rows = 1;
  if (arg_given(args, 0)) {
    auto r = sequence_dimension_arg(args[0], cells);
    if (!r) return fail(std::move(r.error()));
    rows = *r;
  }
  uint64_t cols = 1;
  if (arg_given(args, 1)) {
    auto c = sequence_dimension_arg(args[1], cells);
    if (!c) return fail(std::move(c.error()));
    cols = *c;
  }
  double start = 1;
  double step = 1;
  if (arg_given(args, 2)) {
    auto s = eval_number_arg(args[2], cells);
    if (!s) return fail(std::move(s.error()));
    start = *s;
  }
  if (arg_given(args, 3)) {
    auto s = eval_number_arg(args[3], cells);
    if (!s) return fail(std::move(s.error()));
    step = *s;
  }
  auto count = generated_count(rows, cols, "SEQUENCE");
  if (!count) return fail(std::move(count.error()));
  std::vector<Value> out;
  out.reserve(*count);
  for (size_t i = 0; i < *count; ++i) {
    // Up to 16M elements: charged as they are made, so that a deadline stops the block part way.
    if ((i & 4095) == 0 && work_must_stop(4096 * kWorkUnitsPerCell)) return fail(work_stop_message());
    // Computed from the index rather than by adding step to the element before, so rounding errors
    // do not build up along the block.
    out.push_back(formula_number_value(static_cast<double>(i) * step + start));
  }
  return grid_into_value(std::move(out), cols);
}

// Rows and columns default to 1, the bounds to 0 and 1, and the whole-number flag to off.
// Arguments are evaluated left to right and the first failure is returned; the bounds are compared
// before the size is checked.
FormulaResult fn_randarray(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  uint64_t rows = 1;
  uint64_t cols = 1;
  if (arg_given(args, 0)) {
    auto r = randarray_dimension_arg(args[0], cells);
    if (!r) return fail(std::move(r.error()));
    rows = *r;
  }
  if (arg_given(args, 1)) {
    auto c = randarray_dimension_arg(args[1], cells);
    if (!c) return fail(std::move(c.error()));
    cols = *c;
  }
  double minimum = 0;
  double maximum = 1;
  bool whole = false;
  if (arg_given(args, 2)) {
    auto m = eval_number_arg(args[2], cells);
    if (!m) return fail(std::move(m.error()));
    minimum = *m;
  }
  if (arg_given(args, 3)) {
    auto m = eval_number_arg(args[3], cells);
    if (!m) return fail(std::move(m.error()));
    maximum = *m;
  }
  if (args.size() >= 5) {
    auto w = eval_formula_expr(args[4], cells);
    if (!w) return w;
    whole = formula_value_is_truthy(*w);
  }
  // A bound not given takes part with its default: a minimum of 5 alone is set against the maximum
  // of 1 and fails.
  if (minimum > maximum) return fail(kMsgMaxBelowMin);  // a NaN bound passes
  // Whole numbers are drawn between whole bounds only.
  if (whole && (std::trunc(minimum) != minimum || std::trunc(maximum) != maximum)) {
    return Value::error(ErrorCode::Value);
  }
  auto count = generated_count(rows, cols, "RANDARRAY");
  if (!count) return fail(std::move(count.error()));
  return grid_into_value(randarray_values(*count, minimum, maximum, whole, thread_random_unit), cols);
}

FormulaResult fn_single(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  // A range meets the formula's own row or column; a computed array gives its first element.
  if (args[0].is(FormulaExprKind::Range)) return formula_range_intersection(args[0], cells);
  auto v = eval_formula_expr(args[0], cells);
  if (!v || !v->is_array()) return v;
  const std::vector<Value>& elements = v->as_array();
  if (elements.empty()) return fail(kMsgSingleEmpty);
  // The elements belong to v, which ends with this call, so the first one is copied out.
  return Value(elements[0]);
}

constexpr FunctionEntry kArrayGenerateFunctions[] = {
    {"HSTACK", Arity::at_least(1), fn_hstack},
    {"VSTACK", Arity::at_least(1), fn_vstack},
    {"SEQUENCE", Arity::custom(1, Arity::kUnbounded, kMsgSequenceArity), fn_sequence},
    {"RANDARRAY", Arity::any(), fn_randarray},
    {"SINGLE", Arity::exactly(1), fn_single},
};

}  // namespace

// Mixes the whole seconds of the reading with the nanoseconds left within the second. A reading
// before the epoch gives one fixed state.
uint64_t thread_random_seed(std::chrono::system_clock::time_point now) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (since_epoch < 0) return 0xDEADBEEFCAFE1234ULL;
  const auto nanos = static_cast<uint64_t>(since_epoch);
  const uint64_t seconds = nanos / 1'000'000'000ULL;
  const uint64_t s = (seconds * 0x5851F42D4C957F2DULL) ^ (nanos % 1'000'000'000ULL);
  const uint64_t state = s ^ 0x9E3779B97F4A7C15ULL;
  // A zero state would stay zero through every xorshift step and would read as kUnseeded.
  return state == 0 ? 1 : state;
}

uint64_t exchange_thread_random_state(uint64_t state) { return std::exchange(t_random_state, state); }

double thread_random_unit() {
  uint64_t x = t_random_state;
  if (x == kUnseeded) x = thread_random_seed(std::chrono::system_clock::now());
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  t_random_state = x;
  // The top 53 bits are as many as a double holds exactly. Scaled by 2^-53 they run from 0 to
  // (2^53 - 1) / 2^53, so 1 is never returned.
  return static_cast<double>(x >> 11) * 0x1p-53;
}

FunctionTable array_generate_functions() { return kArrayGenerateFunctions; }

}  // namespace vorpane
