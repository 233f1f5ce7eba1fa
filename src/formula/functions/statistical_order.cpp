// Statistics over sorted numbers: LARGE, SMALL, MEDIAN, QUARTILE, QUARTILE.INC, QUARTILE.EXC,
// RANK, RANK.EQ, RANK.AVG, TRIMMEAN, PERCENTILE.EXC, PERCENTRANK.EXC, MODE, MODE.SNGL, MODE.MULT
// and FREQUENCY. Every sort orders by a total order on doubles (NaN after every number), so a NaN
// stored in a cell never upsets it.
#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/statistical.h"
#include "formula/numeric_folds.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorpane {
namespace {

// The numbers of one argument as the folds collect them: an error value among them is the result.
Result<std::vector<double>> arg_numbers(const FormulaExpr& arg, const SheetCells& cells) {
  return eval_fold_numbers(FormulaArgs(&arg, 1), cells);
}

// Truncated toward zero to an unsigned count; negative values and NaN give 0.
uint64_t truncate_to_count(double x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

// LARGE (flag set) and SMALL.
FormulaResult fn_large_small(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  auto xs = arg_numbers(args[0], cells);
  if (!xs) return fail(std::move(xs.error()));
  auto k_arg = eval_number_arg(args[1], cells);
  if (!k_arg) return fail(std::move(k_arg.error()));
  const uint64_t k = truncate_to_count(*k_arg);
  if (k == 0 || k > xs->size()) return Value::error(ErrorCode::Num);
  sort_numbers_ascending(*xs);
  return formula_number_value(s.flag ? (*xs)[xs->size() - k] : (*xs)[k - 1]);
}

double median_of_sorted(const std::vector<double>& xs) {
  const size_t n = xs.size();
  return n % 2 == 1 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) * 0.5;
}

FormulaResult fn_median(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xs = eval_aggregate_numbers(args, cells);
  if (!xs) return std::move(xs.error());
  if (xs->empty()) return Value::error(ErrorCode::Num);
  sort_numbers_ascending(*xs);
  return formula_number_value(median_of_sorted(*xs));
}

// QUARTILE and QUARTILE.INC (flag clear), QUARTILE.EXC (flag set). A fraction of quart is cut
// off; a quart outside 0 to 4 is #NUM!.
FormulaResult fn_quartile(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  auto xs = arg_numbers(args[0], cells);
  if (!xs) return fail(std::move(xs.error()));
  auto quart = eval_number_arg(args[1], cells);
  if (!quart) return fail(std::move(quart.error()));
  const double q = std::trunc(*quart);
  if (!(q >= 0 && q <= 4)) return Value::error(ErrorCode::Num);
  return percentile_of_values(std::move(*xs), q * 0.25, s.flag);
}

// Descending unless an order argument other than exactly 0 is given.
Result<bool> eval_ascending(FormulaArgs args, size_t index, const SheetCells& cells) {
  if (args.size() <= index) return false;
  auto order = eval_number_arg(args[index], cells);
  if (!order) return fail(std::move(order.error()));
  return *order != 0.0;
}

// RANK and RANK.EQ: ties share the smaller rank; a number absent from ref has no rank (#N/A).
FormulaResult fn_rank(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto t = eval_number_arg(args[0], cells);
  if (!t) return fail(std::move(t.error()));
  auto xs = arg_numbers(args[1], cells);
  if (!xs) return fail(std::move(xs.error()));
  auto ascending = eval_ascending(args, 2, cells);
  if (!ascending) return fail(std::move(ascending.error()));
  if (std::find(xs->begin(), xs->end(), *t) == xs->end()) return Value::error(ErrorCode::NA);
  const auto before = std::count_if(xs->begin(), xs->end(), [&](double x) { return *ascending ? x < *t : x > *t; });
  return Value::integer(static_cast<int64_t>(before) + 1);
}

FormulaResult fn_rank_avg(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto t = eval_number_arg(args[0], cells);
  if (!t) return fail(std::move(t.error()));
  auto xs = arg_numbers(args[1], cells);
  if (!xs) return fail(std::move(xs.error()));
  auto ascending = eval_ascending(args, 2, cells);
  if (!ascending) return fail(std::move(ascending.error()));
  const auto before = std::count_if(xs->begin(), xs->end(), [&](double x) { return *ascending ? x < *t : x > *t; });
  const auto equal = std::count(xs->begin(), xs->end(), *t);
  if (equal == 0) return Value::error(ErrorCode::NA);  // the number is not in the list
  return formula_number_value(static_cast<double>(before) + static_cast<double>(equal + 1) * 0.5);
}

FormulaResult fn_trimmean(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xs = eval_numeric_args(args.first(1), cells);
  if (!xs) return fail(std::move(xs.error()));
  auto percent = eval_number_arg(args[1], cells);
  if (!percent) return fail(std::move(percent.error()));
  if (!std::isfinite(*percent) || *percent < 0 || *percent >= 1) return Value::error(ErrorCode::Num);
  const size_t n = xs->size();
  const auto t = static_cast<size_t>(std::floor(*percent * static_cast<double>(n) * 0.5));
  if (2 * t >= n) return Value::error(ErrorCode::Num);  // nothing left to average
  sort_numbers_ascending(*xs);
  double total = -0.0;
  for (size_t i = t; i < n - t; ++i) total += (*xs)[i];
  return Value::number(total / static_cast<double>(n - 2 * t));
}

FormulaResult fn_percentile_exc(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xs = arg_numbers(args[0], cells);
  if (!xs) return fail(std::move(xs.error()));
  auto k = eval_number_arg(args[1], cells);
  if (!k) return fail(std::move(k.error()));
  return percentile_of_values(std::move(*xs), *k, true);
}

FormulaResult fn_percentrank_exc(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xs = arg_numbers(args[0], cells);
  if (!xs) return fail(std::move(xs.error()));
  auto x_arg = eval_number_arg(args[1], cells);
  if (!x_arg) return fail(std::move(x_arg.error()));
  const double x = *x_arg;
  double significance = 3;
  if (args.size() == 3) {
    auto sig = eval_number_arg(args[2], cells);
    if (!sig) return fail(std::move(sig.error()));
    significance = std::isnan(*sig) ? 0.0 : std::trunc(std::clamp(*sig, -2147483648.0, 2147483647.0));
  }
  if (significance < 0 || !std::isfinite(x) || xs->empty()) return Value::error(ErrorCode::Num);
  sort_numbers_ascending(*xs);
  const std::vector<double>& v = *xs;
  const size_t n = v.size();
  if (x < v.front() || x > v.back()) return Value::error(ErrorCode::NA);
  const auto c = static_cast<size_t>(std::upper_bound(v.begin(), v.end(), x) - v.begin());
  const double position =
      c == n ? static_cast<double>(n) : static_cast<double>(c) + (x - v[c - 1]) / (v[c] - v[c - 1]);
  const double fraction = position / static_cast<double>(n + 1);
  const double factor = std::pow(10.0, significance);
  // Past 10^308 the rounding would give inf/inf; the unrounded fraction is the honest answer.
  if (std::isinf(factor)) return Value::number(fraction);
  return Value::number(std::round(fraction * factor) / factor);
}

// MODE and MODE.SNGL (flag clear: the first mode met), MODE.MULT (flag set: every mode, in the
// order each is first met). A mode is a value met most often, at least twice; no value met twice is
// #N/A. Numbers are collected as the folds collect them and compared exactly, fractions included,
// except that a text given as an argument is #VALUE!, even one that reads as a number.
FormulaResult fn_mode(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  auto xs = eval_aggregate_numbers(args, cells, TypedText::Refused);
  if (!xs) return std::move(xs.error());
  // (value, first position) sorted by value, equal values by position: each run of equal values
  // starts at its first appearance.
  std::vector<std::pair<double, size_t>> order;
  order.reserve(xs->size());
  for (size_t i = 0; i < xs->size(); ++i) {
    if (!std::isnan((*xs)[i])) order.emplace_back((*xs)[i], i);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::pair<size_t, double>> modes;  // (first position, value)
  size_t best = 1;
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j < order.size() && order[j].first == order[i].first) ++j;
    if (j - i > best) {
      best = j - i;
      modes.clear();
    }
    if (j - i == best && best > 1) modes.emplace_back(order[i].second, order[i].first);
    i = j;
  }
  if (modes.empty()) return Value::error(ErrorCode::NA);
  std::sort(modes.begin(), modes.end());
  if (!s.flag) return formula_number_value(modes.front().second);
  std::vector<Value> out;
  out.reserve(modes.size());
  for (const auto& mode : modes) out.push_back(formula_number_value(mode.second));
  return Value::array(std::move(out));
}

// Bins are taken in the order given, not sorted: each number goes to the first bin it does not
// exceed, or to the extra last slot.
FormulaResult fn_frequency(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto data = arg_numbers(args[0], cells);
  if (!data) return fail(std::move(data.error()));
  auto bins = arg_numbers(args[1], cells);
  if (!bins) return fail(std::move(bins.error()));
  if (bins->empty()) return Value::array({Value::integer(static_cast<int64_t>(data->size()))});
  std::vector<int64_t> counts(bins->size() + 1, 0);
  for (double x : *data) {
    size_t slot = 0;
    while (slot < bins->size() && !(x <= (*bins)[slot])) ++slot;
    ++counts[slot];
  }
  std::vector<Value> out;
  out.reserve(counts.size());
  for (int64_t c : counts) out.push_back(Value::integer(c));
  return Value::array(std::move(out));
}

constexpr FunctionEntry kOrderFunctions[] = {
    {"LARGE", Arity::exactly(2), fn_large_small, {.flag = true, .name = "LARGE"}},
    {"SMALL", Arity::exactly(2), fn_large_small, {.flag = false, .name = "SMALL"}},
    {"MEDIAN", Arity::at_least(1), fn_median},
    {"QUARTILE", Arity::exactly(2), fn_quartile, {.flag = false}},
    {"QUARTILE.INC", Arity::exactly(2), fn_quartile, {.flag = false}},
    {"QUARTILE.EXC", Arity::exactly(2), fn_quartile, {.flag = true}},
    {"RANK", Arity::between(2, 3), fn_rank},
    {"RANK.EQ", Arity::between(2, 3), fn_rank},
    {"RANK.AVG", Arity::between(2, 3), fn_rank_avg},
    {"TRIMMEAN", Arity::exactly(2), fn_trimmean},
    {"PERCENTILE.EXC", Arity::exactly(2), fn_percentile_exc},
    {"PERCENTRANK.EXC", Arity::between(2, 3), fn_percentrank_exc},
    {"MODE", Arity::at_least(1), fn_mode, {.flag = false}},
    {"MODE.SNGL", Arity::at_least(1), fn_mode, {.flag = false}},
    {"MODE.MULT", Arity::at_least(1), fn_mode, {.flag = true}},
    {"FREQUENCY", Arity::exactly(2), fn_frequency},
};

}  // namespace

FunctionTable order_statistic_functions() { return kOrderFunctions; }

}  // namespace vorpane
