// Financial functions over series of cash flows: NPV, IRR, MIRR (equal periods; only the Integer
// and Float flows count, everything else is skipped without a trace) and XNPV, XIRR (flows at
// dates, in years of 365 days from the first date). IRR and XIRR are Newton's method from the
// guess within the spreadsheet's limits (IRR 20 steps to 1e-7, XIRR 100 steps to 1e-8), no
// bracketing and no sign-change check.
#include "formula/arg_collect.h"
#include "formula/functions/families.h"
#include "formula/functions/financial_cashflows.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"
#include "formula/numeric_folds.h"

#include <cmath>

namespace vorpane {
namespace {

// Turns day differences into the exponents of XNPV and XIRR. Leap years get no special treatment,
// so flows 366 days apart are 366/365 years apart.
constexpr double kDaysPerYear = 365.0;

// The rate is read before the flows, so its failure is the one reported when both fail. The first
// flow is already discounted by one period: a rate of 0.1 with flows 110 and 121 gives 110/1.1 +
// 121/1.21 = 200.
FormulaResult fn_npv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto rate = eval_number_arg(args[0], cells);
  if (!rate) return fail(std::move(rate.error()));
  auto values = eval_args_values(args.subspan(1), cells);
  if (!values) return fail(std::move(values.error()));
  const std::vector<double> flows = numbers_only(*values);
  double sum = -0.0;  // no numbers at all gives negative zero
  // The exponent counts positions among the kept numbers, so a skipped value takes up no period
  // and the flows after it move one period earlier.
  for (size_t i = 0; i < flows.size(); ++i) sum += flows[i] / std::pow(1 + *rate, static_cast<double>(i + 1));
  return money(sum);
}

// Unlike in NPV, the first flow stands at period 0 and is not discounted. Flows -100 and 110 with
// the default guess 0.1 give f = -100 + 110/1.1, about 0, so the first step is tiny and 0.1 is
// returned.
FormulaResult fn_irr(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto values = eval_arg_values(args[0], cells);
  if (!values) return fail(std::move(values.error()));
  const std::vector<double> flows = numbers_only(*values);
  // Tested before the guess is read, so a list without numbers gives this error even when the
  // guess would fail too.
  if (flows.empty()) return num_error();
  double x = 0.1;
  if (args.size() > 1) {
    auto guess = eval_number_arg(args[1], cells);
    if (!guess) return fail(std::move(guess.error()));
    x = *guess;
  }
  for (int step_count = 0; step_count < kIrrNewton.steps; ++step_count) {
    const double b = 1 + x;
    double f = -0.0;
    double df = -0.0;
    for (size_t j = 0; j < flows.size(); ++j) {
      const double jd = static_cast<double>(j);
      f += flows[j] / std::pow(b, jd);
      // The derivative of v / b^j with respect to the rate is -j·v / b^(j+1).
      df += -jd * flows[j] / std::pow(b, jd + 1);
    }
    // A single flow has only the j = 0 term, whose derivative is zero; dividing by it would give
    // no usable step.
    if (df == 0) return num_error();
    const double step = f / df;
    x -= step;
    if (std::fabs(step) < kIrrNewton.tolerance) return money(x);
  }
  return num_error();
}

}  // namespace

double mirr_positive_flows_future_value(const std::vector<double>& flows, double reinvest_rate) {
  const size_t m = flows.size();
  double sum = -0.0;
  for (size_t i = 0; i < m; ++i) {
    sum += flows[i] > 0 ? flows[i] * std::pow(1 + reinvest_rate, static_cast<double>(m - 1 - i)) : 0.0;
  }
  return sum;
}

namespace {

// Negative flows are discounted to the first position at the finance rate, positive ones carried
// to the last at the reinvestment rate, and the result is the per-period growth between the two
// sums. Flows -100, 0, 121 with both rates 0.1 give (121/100)^(1/2) - 1 = 0.1.
FormulaResult fn_mirr(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto values = eval_arg_values(args[0], cells);
  if (!values) return fail(std::move(values.error()));
  const std::vector<double> flows = numbers_only(*values);
  // The root below divides by the flow count less one, so at least two numbers are needed.
  if (flows.size() < 2) return num_error();
  double rates[2] = {0, 0};  // finance_rate, reinvest_rate
  if (auto ok = read_number_args(args.subspan(1), cells, rates); !ok) return fail(std::move(ok.error()));
  double negative = -0.0;
  for (size_t i = 0; i < flows.size(); ++i) {
    negative += flows[i] < 0 ? flows[i] / std::pow(1 + rates[0], static_cast<double>(i)) : 0.0;
  }
  const double positive = mirr_positive_flows_future_value(flows, rates[1]);
  // Either sum stays zero when no flow has its sign; negative zero compares equal to 0 and is
  // caught as well.
  if (negative == 0 || positive == 0) return Value::error(ErrorCode::DivZero);
  return money(std::pow(positive / -negative, 1.0 / static_cast<double>(flows.size() - 1)) - 1);
}

// The values and dates of XNPV and XIRR, collected in that order; #VALUE! (as the failure's Value)
// when the lists differ in length or are empty.
struct DatedFlows {
  // Kept as Values, not numbers, so that positions still pair up with the dates and each caller
  // decides about non-numbers: XNPV fails on one, XIRR drops the pair.
  std::vector<Value> values;
  std::vector<Value> dates;
};

// The error side holds a finished FormulaResult that callers return as it is. A successful result
// has at least one pair, which is why they may read dates[0] unchecked.
std::expected<DatedFlows, FormulaResult> collect_dated_flows(const FormulaExpr& values_arg,
                                                             const FormulaExpr& dates_arg,
                                                             const SheetCells& cells) {
  auto values = eval_arg_values(values_arg, cells);
  if (!values) return std::unexpected(FormulaResult(fail(std::move(values.error()))));
  auto dates = eval_arg_values(dates_arg, cells);
  if (!dates) return std::unexpected(FormulaResult(fail(std::move(dates.error()))));
  if (values->size() != dates->size() || values->empty()) return std::unexpected(FormulaResult(value_error()));
  return DatedFlows{std::move(*values), std::move(*dates)};
}

// Dates need not be sorted: a flow dated before the first one gets a negative exponent and grows
// instead of shrinking. With rate 0.1, -100 on the first date and 110 dated 365 days later sum to
// about 0.
FormulaResult fn_xnpv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto rate = eval_number_arg(args[0], cells);
  if (!rate) return fail(std::move(rate.error()));
  auto flows = collect_dated_flows(args[1], args[2], cells);
  if (!flows) return std::move(flows.error());
  const std::optional<double> first_date = plain_number(flows->dates[0]);
  if (!first_date) return value_error();
  double sum = 0;
  for (size_t i = 0; i < flows->values.size(); ++i) {
    const std::optional<double> amount = plain_number(flows->values[i]);
    if (!amount) return value_error();
    const std::optional<double> date = plain_number(flows->dates[i]);
    if (!date) return value_error();
    sum += *amount / std::pow(1 + *rate, (*date - *first_date) / kDaysPerYear);
  }
  return money(sum);
}

FormulaResult fn_xirr(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto flows = collect_dated_flows(args[0], args[1], cells);
  if (!flows) return std::move(flows.error());
  double x = 0.1;
  if (args.size() > 2) {
    auto guess = eval_number_arg(args[2], cells);
    if (!guess) return fail(std::move(guess.error()));
    x = *guess;
  }
  // The origin must be a number even though later non-numeric dates are merely skipped. It holds
  // even when the first amount is not a number and its pair is dropped.
  const std::optional<double> first_date = plain_number(flows->dates[0]);
  if (!first_date) return value_error();
  // Positions whose amount or date is not a number are skipped; the first date stays the origin.
  std::vector<double> amounts;
  std::vector<double> years;
  for (size_t i = 0; i < flows->values.size(); ++i) {
    const std::optional<double> amount = plain_number(flows->values[i]);
    const std::optional<double> date = plain_number(flows->dates[i]);
    if (!amount || !date) continue;
    amounts.push_back(*amount);
    years.push_back((*date - *first_date) / kDaysPerYear);
  }
  if (amounts.empty()) return value_error();
  for (int step_count = 0; step_count < kXirrNewton.steps; ++step_count) {
    const double b = 1 + x;
    double f = -0.0;
    double df = -0.0;
    for (size_t k = 0; k < amounts.size(); ++k) {
      f += amounts[k] / std::pow(b, years[k]);
      df += -amounts[k] * years[k] / std::pow(b, years[k] + 1);
    }
    // This happens, for example, when all kept flows fall on the first date: their years are 0, so
    // the rate has no effect on the sum.
    if (df == 0) return num_error();
    const double step = f / df;
    x -= step;
    // x already includes this step when it is returned. A NaN step fails the comparison, so such a
    // search runs out of steps and ends in the error below.
    if (std::fabs(step) < kXirrNewton.tolerance) return money(x);
  }
  return num_error();
}

// The functions index args up to their required count without checking its size, so a lower
// minimum here would need a matching check in the function.
constexpr FunctionEntry kCashFlowFunctions[] = {
    {"NPV", Arity::at_least(2), fn_npv},
    {"IRR", Arity::custom(1, 2, "IRR requires 1 to 2 arguments"), fn_irr},
    {"MIRR", Arity::exactly(3), fn_mirr},
    {"XNPV", Arity::exactly(3), fn_xnpv},
    {"XIRR", Arity::custom(2, 3, "XIRR requires 2 to 3 arguments"), fn_xirr},
};

}  // namespace

FunctionTable cash_flow_functions() { return kCashFlowFunctions; }

}  // namespace vorpane
