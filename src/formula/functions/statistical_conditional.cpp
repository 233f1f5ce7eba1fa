// Statistics by criteria: SUMIF, COUNTIF, SUMIFS, COUNTIFS, MAXIFS, MINIFS, AVERAGEIF and
// COUNTBLANK. Each criterion is parsed once; the lists and the target are walked side by side a
// window at a time (scan_criteria_windows), range shapes taken from the references alone and range
// cells read where they lie (straight from the sheet's blocks), never copied into a list.
#include "formula/arg_collect.h"
#include "formula/criteria.h"
#include "formula/criteria_scan.h"
#include "formula/formula_cells.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/formula_precedents.h"
#include "formula/functions/families.h"
#include "types/coercion.h"

#include <bit>
#include <cmath>
#include <string_view>

namespace vorpane {
namespace {

// The values of one argument: a range read in place, anything else by eval_arg_values. A name
// nothing defines where a range belongs is the function's answer (#NAME?), not a value to test.
Result<ArgValues> open_values(const FormulaExpr& arg, const SheetCells& cells) {
  auto values = ArgValues::open(arg, cells);
  if (values && arg.is(FormulaExprKind::Call) && values->size() == 1) {
    const Value v = values->at(0);
    if (v.is_error() && v.as_error() == ErrorCode::Name) return error_failure(ErrorCode::Name);
  }
  return values;
}

// The sum range of SUMIF and AVERAGEIF as they read it: a reference takes the criteria range's size
// from its top-left cell (SUMIF(A1:A9,"x",B1) sums B1:B9); anything else is read as written.
Result<ArgValues> open_sum_range(const FormulaExpr& criteria_range, const FormulaExpr& sum_range,
                                 const SheetCells& cells) {
  const std::optional<CellRect> read = stretched_sum_range(criteria_range, sum_range);
  if (!read) return open_values(sum_range, cells);
  return open_values(FormulaExpr::range(std::nullopt, read->first_col, read->first_row, read->last_col, read->last_row,
                                        false, false, false, false),
                     cells);
}

Result<Criterion> eval_criterion(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return parse_criterion(*v);
}

// Adds a selected value to a sum: an Error ends with that error, a number adds itself, anything
// else (a blank, a text, a logical) is skipped as the folds skip a range's cells. Returns the error
// to end with, if any.
std::optional<Value> add_selected(const Value& v, double& total) {
  if (v.is_error()) return v;
  if (v.is_integer()) {
    total += static_cast<double>(v.as_integer());
  } else if (v.is_float()) {
    total += v.as_float();
  } else if (v.is_date()) {
    total += static_cast<double>(v.as_date());  // a date is the number of its day
  }
  return std::nullopt;
}

FormulaResult fn_countif(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto range = open_values(args[0], cells);
  if (!range) return fail(std::move(range.error()));
  auto criterion = eval_criterion(args[1], cells);
  if (!criterion) return fail(std::move(criterion.error()));
  int64_t count = 0;
  const CriteriaPair pair{&*range, &*criterion};
  scan_criteria_windows(range->size(), {&pair, 1}, nullptr, [&](uint64_t mask, const Value* const*, size_t) {
    count += std::popcount(mask);
    return true;
  });
  return Value::integer(count);
}

// Adds the selected targets of a window to a sum in order; false (with `error` set) at an Error.
// Numbers, nearly every target, are added without going through add_selected's result.
bool add_selected_window(uint64_t mask, const Value* const* targets, double& total, std::optional<Value>& error) {
  return each_selected(mask, [&](size_t k) {
    const Value& v = *targets[k];
    if (v.is_integer()) {
      total += static_cast<double>(v.as_integer());
      return true;
    }
    if (v.is_float()) {
      total += v.as_float();
      return true;
    }
    error = add_selected(v, total);
    return !error;
  });
}

FormulaResult fn_sumif(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto range = open_values(args[0], cells);
  if (!range) return fail(std::move(range.error()));
  auto criterion = eval_criterion(args[1], cells);
  if (!criterion) return fail(std::move(criterion.error()));
  std::optional<ArgValues> sums;
  if (args.size() == 3) {
    auto opened = open_sum_range(args[0], args[2], cells);
    if (!opened) return fail(std::move(opened.error()));
    sums = std::move(*opened);
  }
  // Pairs stop at the shorter list; without a sum range the tested values are summed.
  const ArgValues& target = sums ? *sums : *range;
  const CriteriaPair pair{&*range, &*criterion};
  double total = 0.0;
  std::optional<Value> error;
  scan_criteria_windows(std::min(range->size(), target.size()), {&pair, 1}, &target,
                        [&](uint64_t mask, const Value* const* targets, size_t) {
                          return add_selected_window(mask, targets, total, error);
                        });
  if (error) return *error;
  return formula_number_value(total);
}

// Opens the pair starting at args[first]: a criteria range of another shape than `shape` gives
// #VALUE! (before the criterion is evaluated).
Result<std::optional<Value>> open_pair(FormulaArgs args, size_t first, const ArgShape& shape,
                                       std::vector<ArgValues>& lists, std::vector<Criterion>& criteria,
                                       const SheetCells& cells) {
  auto list = open_values(args[first], cells);
  if (!list) return fail(std::move(list.error()));
  auto pair_shape = eval_arg_shape(args[first], cells);
  if (!pair_shape || *pair_shape != shape) return std::optional<Value>(Value::error(ErrorCode::Value));
  auto criterion = eval_criterion(args[first + 1], cells);
  if (!criterion) return fail(std::move(criterion.error()));
  lists.push_back(std::move(*list));
  criteria.push_back(std::move(*criterion));
  return std::optional<Value>();
}

std::vector<CriteriaPair> criteria_pairs(const std::vector<ArgValues>& lists, const std::vector<Criterion>& criteria) {
  std::vector<CriteriaPair> pairs;
  for (size_t i = 0; i < lists.size(); ++i) pairs.push_back({&lists[i], &criteria[i]});
  return pairs;
}

enum class Combine : int64_t { Sum = 0, Max = 1, Min = 2 };

// SUMIFS, MAXIFS, MINIFS: the target first, then (criteria_range, criteria) pairs.
FormulaResult fn_target_ifs(FormulaArgs args, const SheetCells& cells, const FunctionSelector& s) {
  auto target = open_values(args[0], cells);
  if (!target) return fail(std::move(target.error()));
  auto shape = eval_arg_shape(args[0], cells);
  if (!shape) return fail(std::move(shape.error()));
  std::vector<ArgValues> lists;
  std::vector<Criterion> criteria;
  lists.reserve(args.size() / 2);
  criteria.reserve(args.size() / 2);
  for (size_t first = 1; first < args.size(); first += 2) {
    auto outcome = open_pair(args, first, *shape, lists, criteria, cells);
    if (!outcome) return fail(std::move(outcome.error()));
    if (*outcome) return **outcome;
  }
  const std::vector<CriteriaPair> pairs = criteria_pairs(lists, criteria);
  const auto combine = static_cast<Combine>(s.value);
  std::optional<Value> error;
  if (combine == Combine::Sum) {
    double total = 0.0;
    scan_criteria_windows(target->size(), pairs, &*target, [&](uint64_t mask, const Value* const* targets, size_t) {
      return add_selected_window(mask, targets, total, error);
    });
    if (error) return *error;
    return formula_number_value(total);
  }
  bool any = false;
  double best = 0.0;
  scan_criteria_windows(target->size(), pairs, &*target, [&](uint64_t mask, const Value* const* targets, size_t) {
    return each_selected(mask, [&](size_t k) {
      const Value& v = *targets[k];
      if (v.is_error()) {
        error = v;
        return false;
      }
      if (!v.is_integer() && !v.is_float() && !v.is_date()) return true;
      const double x = v.is_float() ? v.as_float() : static_cast<double>(v.is_integer() ? v.as_integer() : v.as_date());
      if (!any || std::isnan(best)) {
        best = x;
        any = true;
      } else if (!std::isnan(x) && (combine == Combine::Max ? x > best : x < best)) {
        best = x;
      }
      return true;
    });
  });
  if (error) return *error;
  // No cell matched (or none of those matched holds a number): 0, as for MAX and MIN.
  if (!any) return Value::integer(0);
  return formula_number_value(best);
}

FormulaResult fn_countifs(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto first = open_values(args[0], cells);
  if (!first) return fail(std::move(first.error()));
  auto shape = eval_arg_shape(args[0], cells);
  if (!shape) return fail(std::move(shape.error()));
  auto criterion = eval_criterion(args[1], cells);
  if (!criterion) return fail(std::move(criterion.error()));
  const uint64_t count = first->size();
  std::vector<ArgValues> lists;
  std::vector<Criterion> criteria;
  lists.reserve(args.size() / 2);
  criteria.reserve(args.size() / 2);
  lists.push_back(std::move(*first));
  criteria.push_back(std::move(*criterion));
  for (size_t pair = 2; pair < args.size(); pair += 2) {
    auto outcome = open_pair(args, pair, *shape, lists, criteria, cells);
    if (!outcome) return fail(std::move(outcome.error()));
    if (*outcome) return **outcome;
  }
  int64_t matched = 0;
  scan_criteria_windows(count, criteria_pairs(lists, criteria), nullptr, [&](uint64_t mask, const Value* const*, size_t) {
    matched += std::popcount(mask);
    return true;
  });
  return Value::integer(matched);
}

FormulaResult fn_averageif(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto opened = open_values(args[0], cells);
  if (!opened) return fail(std::move(opened.error()));
  const std::vector<Value> tested = opened->to_list();
  auto criterion = eval_criterion(args[1], cells);
  if (!criterion) return fail(std::move(criterion.error()));
  std::vector<Value> partners;
  if (args.size() == 3) {
    auto v = open_sum_range(args[0], args[2], cells);
    if (!v) return fail(std::move(v.error()));
    partners = v->to_list();
  }
  const std::vector<Value>& averaged = args.size() == 3 ? partners : tested;
  const size_t n = std::min(tested.size(), averaged.size());
  double total = -0.0;
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!criterion_matches(tested[i], *criterion)) continue;
    const Value& v = averaged[i];
    if (v.is_error()) return v;
    // Only numbers are averaged: a blank, a text or a logical in the average range is skipped.
    if (v.is_integer() || v.is_float() || v.is_date()) {
      total += v.is_float() ? v.as_float() : static_cast<double>(v.is_integer() ? v.as_integer() : v.as_date());
      ++count;
    }
  }
  if (count == 0) return Value::error(ErrorCode::DivZero);
  return Value::number(total / static_cast<double>(count));
}

FormulaResult fn_countblank(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  int64_t count = 0;
  for (const FormulaExpr& arg : args) {
    auto source = open_values(arg, cells);
    if (!source) return fail(std::move(source.error()));
    source->each([&](uint64_t, const Value& v) {
      if (v.is_empty() || (v.is_str() && v.as_str().empty())) ++count;
      return true;
    });
  }
  return Value::integer(count);
}

constexpr FunctionEntry kConditionalFunctions[] = {
    {"SUMIF", Arity::between(2, 3), fn_sumif},
    {"COUNTIF", Arity::exactly(2), fn_countif},
    {"SUMIFS", Arity::pairs_after(1, "SUMIFS requires sum_range then pairs of (range,criteria)"), fn_target_ifs,
     {.value = static_cast<int64_t>(Combine::Sum)}},
    {"MAXIFS", Arity::pairs_after(1, "MAXIFS requires max_range then pairs"), fn_target_ifs,
     {.value = static_cast<int64_t>(Combine::Max)}},
    {"MINIFS", Arity::pairs_after(1, "MINIFS requires min_range then pairs"), fn_target_ifs,
     {.value = static_cast<int64_t>(Combine::Min)}},
    {"COUNTIFS", Arity::pairs_after(0, "COUNTIFS requires pairs of (range,criteria)"), fn_countifs},
    {"AVERAGEIF", Arity::between(2, 3), fn_averageif},
    {"COUNTBLANK", Arity::any(), fn_countblank},
};

}  // namespace

FunctionTable conditional_aggregation_functions() { return kConditionalFunctions; }

}  // namespace vorpane
