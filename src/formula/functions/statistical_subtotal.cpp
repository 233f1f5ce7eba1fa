// SUBTOTAL and AGGREGATE: one of a numbered set of aggregations over the values of reference
// arguments, nested subtotals left out. SUBTOTAL always leaves out the rows an autofilter hides;
// its numbers 101-111 are 1-11 that leave out every hidden row (function numbers are taken modulo
// 100). AGGREGATE's options choose whether nested subtotals are left out, whether hidden rows
// (filtered out or not) are, and whether error values are dropped; its numbers 12-21 add median,
// mode and the forms that take a second number. Hidden columns never matter.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/statistical.h"
#include "formula/numeric_folds.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorpane {
namespace {

// Both functions read a function number from the first argument, collect the values of the
// reference arguments with hidden rows and nested subtotals already filtered, settle error values,
// and only then choose the aggregation. Numbers 1 to 13 share aggregate_numbers, which works on
// the list already collected. AGGREGATE's 14 to 21 collect again from the ref argument alone,
// because the arguments after it are k, x or a significance rather than data. Spreadsheet errors
// such as #NUM! are returned as values, while an unsupported number or a wrong argument count goes
// through fail with a message.
struct SubtotalNumber {
  uint32_t fn;       // modulo 100
  bool hidden_left;  // 100 or more: hidden rows are left out
};

// The function number: truncated to an unsigned 32-bit integer with saturation.
Result<SubtotalNumber> eval_function_number(const FormulaExpr& arg, const SheetCells& cells) {
  auto x = eval_number_arg(arg, cells);
  if (!x) return fail(std::move(x.error()));
  uint32_t n = 0;
  // Saturation comes before the cast because converting an out-of-range double to uint32_t is
  // undefined. NaN fails both comparisons and, like a negative number, leaves 0.
  if (*x >= 4294967295.0) {
    n = std::numeric_limits<uint32_t>::max();
  } else if (*x > 0) {
    n = static_cast<uint32_t>(*x);
  }
  // 109.7 is cut to 109, giving function 9 with hidden rows left out. The saturated maximum gives
  // 95, which no caller supports.
  return SubtotalNumber{n % 100, n >= 100};
}

// Aggregations 1 to 13 over the numbers (and, for 3, the whole collected list). With too few
// numbers the average and the deviations are #DIV/0!, the extremes 0, the median #NUM! and the
// mode #N/A. `name` is SUBTOTAL or AGGREGATE, for the messages.
FormulaResult aggregate_numbers(uint32_t fn, std::vector<double> xs, const std::vector<Value>& values,
                                std::string_view name) {
  const double n = static_cast<double>(xs.size());
  // Negative zero is the true identity of addition: a list holding only -0.0 keeps its sign, which
  // a start at +0.0 would lose.
  double sum = -0.0;
  for (double x : xs) sum += x;
  // Sum of squared deviations from the mean, in a second pass over the numbers. It divides by n,
  // so each case rules out an empty list before calling it.
  const auto ss = [&] {
    const double mean = sum / n;
    double total = -0.0;
    for (double x : xs) total += (x - mean) * (x - mean);
    return total;
  };
  switch (fn) {
    case 1:
      if (xs.empty()) return Value::error(ErrorCode::DivZero);
      return Value::number(sum / n);
    case 2: return Value::integer(static_cast<int64_t>(xs.size()));
    case 3:
      // Texts and logicals count here too, so this case reads the collected values instead of xs.
      return Value::integer(
          static_cast<int64_t>(std::count_if(values.begin(), values.end(), [](const Value& v) { return !v.is_empty(); })));
    case 4:
    case 5:
      if (xs.empty()) return Value::integer(0);
      return formula_number_value(extreme_of(xs, fn == 4));
    case 6: {
      double product = 1.0;
      for (double x : xs) product *= x;
      return formula_number_value(product);
    }
    case 7:
    case 10:
      // The sample forms divide by n - 1 and so need two numbers. For 2, 4, 6 the mean is 4 and ss
      // is 8, giving variance 4 (10) and deviation 2 (7).
      if (xs.size() < 2) return Value::error(ErrorCode::DivZero);
      return Value::number(fn == 7 ? std::sqrt(ss() / (n - 1)) : ss() / (n - 1));
    case 8:
    case 11:
      // The population forms divide by n, so one number is enough and, when finite, gives 0.
      if (xs.empty()) return Value::error(ErrorCode::DivZero);
      return Value::number(fn == 8 ? std::sqrt(ss() / n) : ss() / n);
    case 9: return formula_number_value(xs.empty() ? 0.0 : sum);
    case 12: {
      if (xs.empty()) return Value::error(ErrorCode::Num);
      sort_numbers_ascending(xs);
      const size_t m = xs.size();
      return formula_number_value(m % 2 == 1 ? xs[m / 2] : (xs[m / 2 - 1] + xs[m / 2]) * 0.5);
    }
    case 13: {
      if (xs.empty()) return Value::error(ErrorCode::NA);
      // Distinct by bit pattern; the smallest of the most frequent.
      sort_numbers_ascending(xs);
      double mode = xs.front();
      size_t best = 0;
      // Each pass measures one run of equal neighbours, which is why the sort must come first.
      // Comparing bits makes a NaN equal to itself, so j always moves past i; with == a NaN would
      // loop forever. For 2, 2, 5, 5, 9 the run of 2 sets best to 2, and the run of 5 ties but is
      // not smaller, so 2 stands.
      for (size_t i = 0; i < xs.size();) {
        size_t j = i;
        while (j < xs.size() && std::bit_cast<uint64_t>(xs[j]) == std::bit_cast<uint64_t>(xs[i])) ++j;
        if (j - i > best || (j - i == best && xs[i] < mode)) {
          best = j - i;
          mode = xs[i];
        }
        i = j;
      }
      return formula_number_value(mode);
    }
    default: return fail(fmt::format("{}: unsupported function_num {}", name, fn));
  }
}

FormulaResult fn_subtotal(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto number = eval_function_number(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  const uint32_t fn = number->fn;
  auto values = collect_subtotal_values(
      args.subspan(1), cells, true,
      number->hidden_left ? SubtotalHiddenRows::AllLeft : SubtotalHiddenRows::FilteredOutLeft);
  if (!values) return fail(std::move(values.error()));
  // The first error value in collected order is the answer, even when the function number is
  // unsupported, since that is tested afterwards.
  for (const Value& v : *values) {
    if (v.is_error()) return v;
  }
  // aggregate_numbers also accepts 12 and 13, which belong to AGGREGATE alone, so the narrower
  // range has to be enforced here.
  if (fn < 1 || fn > 11) return fail(fmt::format("SUBTOTAL: unsupported function_num {}", fn));
  return aggregate_numbers(fn, numbers_only(*values), *values, "SUBTOTAL");
}

// One row of the options table. The collection applies the nested-subtotal and hidden-row choices;
// fn_aggregate itself acts on ignore_errors after collecting.
struct AggregateOptions {
  bool skip_nested_subtotals;
  bool ignore_errors;
  SubtotalHiddenRows hidden_rows;
};

// Options 0-7: below 4 nested subtotals are left out, the odd ones leave out hidden rows, 2, 3, 6
// and 7 drop error values.
constexpr SubtotalHiddenRows kCounted = SubtotalHiddenRows::Counted;
constexpr SubtotalHiddenRows kAllLeft = SubtotalHiddenRows::AllLeft;
// The option number is the index, so the order of the rows carries their meaning. Option 5, for
// instance, keeps nested subtotals and errors but leaves out hidden rows.
constexpr AggregateOptions kAggregateOptions[8] = {
    {true, false, kCounted},  {true, false, kAllLeft},  {true, true, kCounted},  {true, true, kAllLeft},
    {false, false, kCounted}, {false, false, kAllLeft}, {false, true, kCounted}, {false, true, kAllLeft},
};

std::optional<AggregateOptions> eval_aggregate_options(const FormulaExpr& arg, const SheetCells& cells) {
  auto x = eval_number_arg(arg, cells);
  // A fraction is refused rather than cut off, and a failed evaluation also ends as nullopt, which
  // the caller turns into #VALUE!. The range test keeps the index below within the eight rows.
  if (!x || !std::isfinite(*x) || *x != std::trunc(*x) || *x < 0 || *x > 7) return std::nullopt;
  return kAggregateOptions[static_cast<size_t>(*x)];
}

// Forms 14 to 21 read their numbers from the ref argument alone, collected again.
Result<std::vector<double>> ref_numbers(FormulaArgs args, const SheetCells& cells, const AggregateOptions& options) {
  // Just the third argument is taken, so k or x is never mixed into the data. Unless the options
  // ignore errors, fn_aggregate has already returned any error found in it.
  auto values = collect_subtotal_values(args.subspan(2, 1), cells, options.skip_nested_subtotals, options.hidden_rows);
  if (!values) return fail(std::move(values.error()));
  return numbers_only(*values);
}

FormulaResult aggregate_kth(uint32_t fn, FormulaArgs args, const SheetCells& cells, const AggregateOptions& options) {
  // The count is checked here because the function table can only demand three arguments: forms 1
  // to 13 accept any number of references.
  if (args.size() != 4) return fail("AGGREGATE LARGE/SMALL requires ref and k");
  auto xs = ref_numbers(args, cells, options);
  if (!xs) return fail(std::move(xs.error()));
  auto k = eval_number_arg(args[3], cells);
  if (!k) return fail(std::move(k.error()));
  // k must be whole, where LARGE and SMALL truncate it. The upper bound also covers an empty list,
  // since k is at least 1.
  if (!std::isfinite(*k) || *k != std::trunc(*k) || *k < 1 || *k > static_cast<double>(xs->size())) {
    return Value::error(ErrorCode::Num);
  }
  const auto ki = static_cast<size_t>(*k);
  sort_numbers_ascending(*xs);
  // With 10, 20, 30 and k = 1, form 14 reads index 2 (30) and form 15 reads index 0 (10).
  return formula_number_value(fn == 14 ? (*xs)[xs->size() - ki] : (*xs)[ki - 1]);
}

FormulaResult aggregate_percentile(uint32_t fn, FormulaArgs args, const SheetCells& cells,
                                   const AggregateOptions& options) {
  if (args.size() != 4) return fail("AGGREGATE percentile mode requires ref and k");
  auto xs = ref_numbers(args, cells, options);
  if (!xs) return fail(std::move(xs.error()));
  auto k = eval_number_arg(args[3], cells);
  if (!k) return fail(std::move(k.error()));
  // 17 and 19 take a quart, so 3 becomes 0.75; 16 and 18 take the fraction itself. 18 and 19 set
  // the same flag that QUARTILE.EXC passes.
  const bool quartile = fn == 17 || fn == 19;
  return percentile_of_values(std::move(*xs), quartile ? *k * 0.25 : *k, fn >= 18);
}

FormulaResult aggregate_percent_rank(uint32_t fn, FormulaArgs args, const SheetCells& cells,
                                     const AggregateOptions& options) {
  if (args.size() != 4 && args.size() != 5) {
    return fail("AGGREGATE PERCENTRANK requires ref, x, and optional significance");
  }
  auto xs = ref_numbers(args, cells, options);
  if (!xs) return fail(std::move(xs.error()));
  auto x_arg = eval_number_arg(args[3], cells);
  if (!x_arg) return fail(std::move(x_arg.error()));
  double significance = 3;
  if (args.size() == 5) {
    auto sig = eval_number_arg(args[4], cells);
    if (!sig) return fail(std::move(sig.error()));
    significance = *sig;
  }
  if (!std::isfinite(significance) || significance < 0 || significance != std::trunc(significance)) {
    return Value::error(ErrorCode::Num);
  }
  const double x = *x_arg;
  if (xs->empty() || !std::isfinite(x)) return Value::error(ErrorCode::Num);
  sort_numbers_ascending(*xs);
  const std::vector<double>& v = *xs;
  const size_t n = v.size();
  // Beyond giving #N/A, this guarantees v[0] <= x, which the search below relies on.
  if (x < v[0] || x > v[n - 1]) return Value::error(ErrorCode::NA);
  // Binary search that keeps v[a] <= x throughout and ends at the last such index. p is then the
  // count of numbers not above x, and at least 1, so v[p - 1] exists.
  size_t a = 0;
  for (size_t len = n; len > 1;) {
    const size_t half = len / 2;
    if (x >= v[a + half]) a += half;
    len -= half;
  }
  const size_t p = x >= v[a] ? a + 1 : a;
  double r = static_cast<double>(n);
  // r is the 1-based position of x, interpolated between its neighbours. When p equals n, x is the
  // largest number and v[p] would lie past the end, so r stays n.
  if (p != n) r = v[p] == v[p - 1] ? static_cast<double>(p) : static_cast<double>(p) + (x - v[p - 1]) / (v[p] - v[p - 1]);
  double fraction = 0;
  // For x = 15 in 10, 20, 30, 40, r is 1.5: form 20 gives 0.5 / 3, rounded to 0.167 at three
  // digits, and form 21 gives 1.5 / 5 = 0.3. A single number would make form 20 divide 0 by 0,
  // hence the fixed 0.
  if (fn == 20) {
    fraction = n == 1 ? 0.0 : (r - 1) / static_cast<double>(n - 1);
  } else {
    fraction = r / static_cast<double>(n + 1);
  }
  const double factor = std::pow(10.0, significance);
  if (std::isinf(factor)) return Value::number(fraction);
  return Value::number(std::round(fraction * factor) / factor);
}

FormulaResult fn_aggregate(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto number = eval_function_number(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  const uint32_t fn = number->fn;
  const auto options = eval_aggregate_options(args[1], cells);
  if (!options) return Value::error(ErrorCode::Value);
  // Every argument from the third on is collected, which suits forms 1 to 13. For the later forms
  // this list serves only the error check.
  auto values = collect_subtotal_values(args.subspan(2), cells, options->skip_nested_subtotals, options->hidden_rows);
  if (!values) return fail(std::move(values.error()));
  if (options->ignore_errors) {
    // Errors must go before aggregate_numbers runs, because form 3 counts every value that is not
    // empty.
    drop_error_values(*values);
  } else {
    for (const Value& v : *values) {
      if (v.is_error()) return v;
    }
  }
  if (fn >= 1 && fn <= 13) return aggregate_numbers(fn, numbers_only(*values), *values, "AGGREGATE");
  if (fn == 14 || fn == 15) return aggregate_kth(fn, args, cells, *options);
  if (fn >= 16 && fn <= 19) return aggregate_percentile(fn, args, cells, *options);
  if (fn == 20 || fn == 21) return aggregate_percent_rank(fn, args, cells, *options);
  return fail(fmt::format("AGGREGATE: unsupported function_num {}", fn));
}

// The minimum counts cover the leading number (and AGGREGATE's options) plus one reference, so the
// subspan calls above stay within the arguments.
constexpr FunctionEntry kSubtotalFunctions[] = {
    {"SUBTOTAL", Arity::at_least(2), fn_subtotal},
    {"AGGREGATE", Arity::at_least(3), fn_aggregate},
};

}  // namespace

FunctionTable subtotal_functions() { return kSubtotalFunctions; }

}  // namespace vorpane
