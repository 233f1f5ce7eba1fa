// More of the dispatcher's own arms: PERCENTILE (and PERCENTILE.INC), PERCENTRANK (and
// PERCENTRANK.INC), NEGBINOM.DIST (and NEGBINOMDIST, which takes no flag), AVERAGEIFS and
// NETWORKDAYS.INTL. Each evaluates its arguments left to right; the first failure of an evaluation or a conversion is the
// result and nothing after it is evaluated. Out-of-domain input is #NUM! (PERCENTILE's k outside
// 0..1, no numbers), #N/A (PERCENTRANK of a value outside the list) or #DIV/0! (AVERAGEIFS with
// nothing to average), as a spreadsheet gives. The two names of a shared arm behave alike (their
// messages name each its own), except NEGBINOMDIST's shorter argument list.
#include "formula/arg_collect.h"
#include "formula/criteria.h"
#include "formula/criteria_scan.h"
#include "formula/formula_eval.h"
#include "formula/functions/discrete_kernels.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/serial_calendar.h"
#include "formula/functions/statistical.h"
#include "formula/functions/workdays.h"
#include "formula/numeric_folds.h"
#include "types/coercion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace vorpane {
namespace {

constexpr char kMsgAverageifsArity[] = "AVERAGEIFS requires avg_range then pairs";

// The numbers of one argument as the folds collect them: an error value among them is the result.
Result<std::vector<double>> eval_number_list(const FormulaExpr& arg, const SheetCells& cells) {
  return eval_fold_numbers(FormulaArgs(&arg, 1), cells);
}

FormulaResult fn_percentile(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto numbers = eval_number_list(args[0], cells);
  if (!numbers) return fail(std::move(numbers.error()));
  auto k = eval_number_arg(args[1], cells);
  if (!k) return fail(std::move(k.error()));
  if (!(*k >= 0 && *k <= 1) || numbers->empty()) return Value::error(ErrorCode::Num);
  // A cell may hold a NaN Float: the total order puts it after every number.
  sort_numbers_ascending(*numbers);
  return interpolate_sorted_at(*numbers, *k * static_cast<double>(numbers->size() - 1));
}

// 10 raised to the significance's digits (truncated, negative and NaN as 0); nothing when it
// leaves the doubles (2^31 digits and more, or beyond 10^308), where no truncation is left to do.
std::optional<double> percentrank_factor(double significance) {
  if (std::isnan(significance) || significance < 0) return 1.0;
  const double digits = std::trunc(significance);
  if (digits >= 2147483648.0) return std::nullopt;
  const double factor = std::pow(10.0, digits);
  if (std::isinf(factor)) return std::nullopt;
  return factor;
}

FormulaResult fn_percentrank(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto numbers = eval_number_list(args[0], cells);
  if (!numbers) return fail(std::move(numbers.error()));
  auto x = eval_number_arg(args[1], cells);
  if (!x) return fail(std::move(x.error()));
  std::optional<double> factor = 1000.0;
  if (args.size() == 3) {
    auto significance = eval_number_arg(args[2], cells);
    if (!significance) return fail(std::move(significance.error()));
    factor = percentrank_factor(*significance);
  }
  if (numbers->empty()) return Value::error(ErrorCode::Num);
  const auto below = [&](double bound) { return std::ranges::count_if(*numbers, [&](double v) { return v < bound; }); };
  const auto equal = std::ranges::count_if(*numbers, [&](double v) { return v == *x; });
  double rank = 0;
  if (equal != 0) {
    // A single number equal to x has no other to rank against: it is the whole list.
    if (numbers->size() == 1) return Value::number(1.0);
    rank = static_cast<double>(below(*x)) / static_cast<double>(numbers->size() - 1);
  } else {
    // Between two numbers of the list, the rank runs in a straight line from the one below x to
    // the one above it; outside the list there is no rank.
    std::optional<double> lower;
    std::optional<double> upper;
    for (const double v : *numbers) {
      if (v < *x && (!lower || v > *lower)) lower = v;
      if (v > *x && (!upper || v < *upper)) upper = v;
    }
    if (!lower || !upper) return Value::error(ErrorCode::NA);
    const double span = static_cast<double>(numbers->size() - 1);
    const double low_rank = static_cast<double>(below(*lower)) / span;
    const double high_rank = static_cast<double>(below(*upper)) / span;
    rank = low_rank + (*x - *lower) / (*upper - *lower) * (high_rank - low_rank);
  }
  if (!factor) return Value::number(rank);
  return Value::number(std::floor(rank * *factor) / *factor);
}

// NEGBINOM.DIST (selector.flag false: number_f, number_s, probability_s, cumulative) and
// NEGBINOMDIST (true: the same three, the probability of the one count). The counts are truncated.
FormulaResult fn_negbinom_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double numbers[3] = {};
  if (auto read = read_number_args(args.first(3), cells, numbers); !read) return fail(std::move(read.error()));
  bool cumulative = false;
  if (!selector.flag) {
    auto flag = eval_flag_arg(args[3], cells);
    if (!flag) return fail(std::move(flag.error()));
    cumulative = *flag;
  }
  const double k = std::trunc(numbers[0]), r = std::trunc(numbers[1]), p = numbers[2];
  if (!std::isfinite(k) || !std::isfinite(r) || k < 0 || r < 1 || !(p >= 0 && p <= 1)) {
    return Value::error(ErrorCode::Num);
  }
  const double v = cumulative ? negbinom_cdf(r, p, k) : negbinom_pmf(r, p, k);
  if (!std::isfinite(v)) return Value::error(ErrorCode::Num);
  return Value::number(v);
}

Result<Criterion> eval_criterion(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return parse_criterion(*v);
}

FormulaResult fn_averageifs(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto average = ArgValues::open(args[0], cells);
  if (!average) return fail(std::move(average.error()));
  auto shape = eval_arg_shape(args[0], cells);
  if (!shape) return fail(std::move(shape.error()));
  std::vector<ArgValues> lists;
  std::vector<Criterion> criteria;
  lists.reserve(args.size() / 2);
  criteria.reserve(args.size() / 2);
  for (size_t at = 1; at + 1 < args.size(); at += 2) {
    // Every refusal of a criteria range, a shape mismatch or a failure to read it, is #VALUE!.
    if (!check_averageifs_range_shape(shape->rows, shape->cols, args[at], cells)) {
      return Value::error(ErrorCode::Value);
    }
    auto list = ArgValues::open(args[at], cells);
    if (!list) return fail(std::move(list.error()));
    auto criterion = eval_criterion(args[at + 1], cells);
    if (!criterion) return fail(std::move(criterion.error()));
    lists.push_back(std::move(*list));
    criteria.push_back(std::move(*criterion));
  }
  std::vector<CriteriaPair> pairs;
  for (size_t i = 0; i < lists.size(); ++i) pairs.push_back({&lists[i], &criteria[i]});
  double sum = -0.0;
  uint64_t count = 0;
  std::optional<Value> error;
  scan_criteria_windows(average->size(), pairs, &*average, [&](uint64_t mask, const Value* const* values, size_t) {
    return each_selected(mask, [&](size_t k) {
      const Value& v = *values[k];
      if (v.is_error()) {
        error = v;
        return false;
      }
      // Only numbers are averaged: a blank, a text or a logical in the average range is skipped.
      if (v.is_integer() || v.is_float() || v.is_date()) {
        sum += v.is_float() ? v.as_float() : static_cast<double>(v.is_integer() ? v.as_integer() : v.as_date());
        ++count;
      }
      return true;
    });
  });
  if (error) return *error;
  if (count == 0) return Value::error(ErrorCode::DivZero);
  return Value::number(sum / static_cast<double>(count));
}

FormulaResult fn_networkdays_intl(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto start = eval_serial_arg(args[0], cells);
  if (!start) return fail(std::move(start.error()));
  auto end = eval_serial_arg(args[1], cells);
  if (!end) return fail(std::move(end.error()));
  WeekendMask mask = default_weekend_mask();
  if (arg_given(args, 2)) {
    auto parsed = eval_weekend_mask_arg(args[2], cells);
    if (!parsed) return fail(std::move(parsed.error()));
    mask = *parsed;
  }
  HolidaySet holidays;
  if (arg_given(args, 3)) {
    auto values = eval_arg_values(args[3], cells);
    if (!values) return fail(std::move(values.error()));
    holidays = collect_holiday_set(*values);
  }
  const int64_t a = *start;
  const int64_t b = *end;
  // Counted a whole week at a time, so any span answers at once; only a count beyond 64 bits
  // (a span of more than 2^63 days) has no answer.
  const auto count = count_workdays(mask, holidays, std::min(a, b), std::max(a, b));
  if (!count) return Value::error(ErrorCode::Num);
  return Value::integer(b < a ? -*count : *count);
}

constexpr FunctionEntry kDispatcherStatsDaysArms[] = {
    {"PERCENTILE", Arity::exactly(2), fn_percentile},
    {"PERCENTILE.INC", Arity::exactly(2), fn_percentile},
    {"PERCENTRANK", Arity::between(2, 3), fn_percentrank},
    {"PERCENTRANK.INC", Arity::between(2, 3), fn_percentrank},
    {"NEGBINOM.DIST", Arity::exactly(4), fn_negbinom_dist, {.flag = false}},
    {"NEGBINOMDIST", Arity::exactly(3), fn_negbinom_dist, {.flag = true}},
    {"AVERAGEIFS", Arity::pairs_after(1, kMsgAverageifsArity), fn_averageifs},
    {"NETWORKDAYS.INTL", Arity::between(2, 4), fn_networkdays_intl},
};

}  // namespace

FunctionTable dispatcher_stats_days_arm_functions() { return kDispatcherStatsDaysArms; }

}  // namespace vorpane
