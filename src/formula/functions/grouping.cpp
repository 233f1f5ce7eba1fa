// The aggregate items of GROUPBY and PIVOTBY and the worksheet function PERCENTOF.
#include "formula/functions/grouping.h"

#include "formula/formula_eval.h"
#include "formula/formula_scopes.h"
#include "formula/function_dispatch.h"
#include "formula/functions/families.h"
#include "formula/numeric_folds.h"
#include "types/ascii.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

constexpr char kMsgMaxNoNumbers[] = "GROUPBY: MAX has no numeric values";
constexpr char kMsgMinNoNumbers[] = "GROUPBY: MIN has no numeric values";
constexpr char kMsgUnsupported[] = "GROUPBY: unsupported aggregate {}";
constexpr char kMsgPercentOfArity[] = "PERCENTOF requires 2 arguments";

bool is_lambda_item(const FormulaExpr& e) { return e.is(FormulaExprKind::Call) && ascii_iequals(e.name(), "LAMBDA"); }
bool is_bare_call(const FormulaExpr& e) { return e.is(FormulaExprKind::Call) && e.args().empty(); }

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
  if (xs.empty()) return Value::error(ErrorCode::DivZero);
  double total = 0;
  for (double x : xs) total += x;
  return Value::number(total / static_cast<double>(xs.size()));
}

FormulaResult count_of(std::span<const double> xs) { return Value::integer(static_cast<int64_t>(xs.size())); }

// The largest (or smallest) number, passing over NaN; a list of NaN alone leaves NaN.
template <bool Max>
FormulaResult extreme_of(std::span<const double> xs) {
  if (xs.empty()) return fail(Max ? kMsgMaxNoNumbers : kMsgMinNoNumbers);
  double best = std::nan("");
  for (double x : xs) {
    if (std::isnan(x)) continue;
    if (std::isnan(best) || (Max ? x > best : x < best)) best = x;
  }
  return formula_number_value(best);
}

struct NamedAggregate {
  std::string_view name;
  FormulaResult (*reduce)(std::span<const double> numbers);
};

// COUNTA reads the values themselves and is handled apart.
constexpr NamedAggregate kNamedAggregates[] = {
    {"SUM", sum_of},         {"PRODUCT", product_of},     {"AVERAGE", average_of},
    {"COUNT", count_of},     {"MAX", extreme_of<true>},   {"MIN", extreme_of<false>},
};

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

FormulaResult fn_percentof(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto part = percentof_operand(args[0], cells);
  if (!part) return fail(std::move(part.error()));
  auto whole = percentof_operand(args[1], cells);
  if (!whole) return fail(std::move(whole.error()));
  if (!std::isfinite(*part) || !std::isfinite(*whole)) return Value::error(ErrorCode::Num);
  if (*whole == 0) return Value::error(ErrorCode::DivZero);
  return formula_number_value(*part / *whole);
}

constexpr FunctionEntry kGroupingFunctions[] = {
    {"PERCENTOF", Arity::custom(2, 2, kMsgPercentOfArity), fn_percentof},
};

}  // namespace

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

FormulaResult apply_group_aggregate(const GroupAggregate& item, std::span<const Value> values,
                                    std::span<const Value> relative, const SheetCells& cells) {
  const FormulaExpr& e = *item.expr;
  if (is_lambda_item(e)) {
    auto lambda = parse_lambda(e);
    if (!lambda) return fail(std::move(lambda.error()));
    std::vector<LambdaArgument> lambda_args;
    lambda_args.emplace_back(Value::array(std::vector<Value>(values.begin(), values.end())));
    if (lambda->params.size() >= 2) {
      lambda_args.emplace_back(Value::array(std::vector<Value>(relative.begin(), relative.end())));
    }
    return apply_lambda_def(*lambda, lambda_args, cells);
  }
  if (e.is(FormulaExprKind::Text)) return apply_named_aggregate(e.text(), values);
  if (is_bare_call(e)) return apply_named_aggregate(e.name(), values);
  return Value::error(ErrorCode::Value);
}

FunctionTable grouping_functions() { return kGroupingFunctions; }

}  // namespace vorpane
