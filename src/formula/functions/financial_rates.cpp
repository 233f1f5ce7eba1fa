// Financial functions that convert rates and amounts: EFFECT, NOMINAL, RRI, PDURATION, FVSCHEDULE,
// DOLLARDE, DOLLARFR and EUROCONVERT with its fixed table of the euro area's former currencies.
#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/financial_rates.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"
#include "formula/numeric_folds.h"
#include "types/coercion.h"

#include <array>
#include <cmath>
#include <string>

namespace vorpane {
namespace {

// npery of EFFECT and NOMINAL: a whole number of at least 1 (never truncated).
bool valid_periods_per_year(double npery) { return npery >= 1 && std::trunc(npery) == npery; }

// Compounds the nominal rate npery times and takes the starting 1 off again: EFFECT(0.1, 4) is
// 1.025^4 − 1, about 0.1038. The period check runs before the division, so the divisor is at least
// 1.
FormulaResult fn_effect(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2] = {0, 0};  // nominal_rate, npery
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!valid_periods_per_year(a[1]) || !std::isfinite(a[0])) return num_error();
  return money(std::pow(1 + a[0] / a[1], a[1]) - 1);
}

// Undoes fn_effect: the npery-th root of the yearly growth gives the rate per period, which is
// then multiplied by npery. NOMINAL(0.21, 2) is (1.21^0.5 − 1) · 2 = 0.2. A rate of −1 or less is
// #NUM!, since the root needs a positive base.
FormulaResult fn_nominal(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2] = {0, 0};  // effect_rate, npery
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!valid_periods_per_year(a[1]) || a[0] <= -1) return num_error();
  return money((std::pow(1 + a[0], 1 / a[1]) - 1) * a[1]);
}

FormulaResult fn_rri(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3] = {0, 0, 0};  // nper, pv, fv
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  // nper and pv are divisors, and the root needs a positive base, so zero and negative inputs are
  // #NUM!. For nper 2, pv 100 and fv 121 the result is 1.21^(1/2) − 1 = 0.1.
  if (a[0] <= 0 || a[1] <= 0 || a[2] <= 0) return num_error();
  return money(std::pow(a[2] / a[1], 1 / a[0]) - 1);
}

FormulaResult fn_pduration(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3] = {0, 0, 0};  // rate, pv, fv
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double rate = a[0], pv = a[1], fv = a[2];
  if (rate == 0) return num_error();
  if (fv <= 0 || pv <= 0 || rate <= -1 || !std::isfinite(rate) || !std::isfinite(pv) || !std::isfinite(fv)) {
    return num_error();
  }
  // Solves pv · (1 + rate)^n = fv for n: 100 growing to 121 at 0.1 takes 2 periods. A rate between
  // −1 and 0 is accepted and suits an fv below pv.
  const double periods = std::log(fv / pv) / std::log(1 + rate);
  // Finite inputs can still fail here: fv / pv may overflow, and a rate too small to change 1
  // makes the divisor log(1) = 0.
  if (!std::isfinite(periods)) return num_error();
  return money(periods);
}

FormulaResult fn_fvschedule(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  // The principal is evaluated before the schedule, so its failure is the one reported when both
  // fail. The range checks wait until both have been read.
  auto principal = eval_number_arg(args[0], cells);
  if (!principal) return fail(std::move(principal.error()));
  auto schedule = eval_args_values(args.subspan(1), cells);
  if (!schedule) return fail(std::move(schedule.error()));
  const std::vector<double> rates = numbers_flattened_once(*schedule);
  if (!std::isfinite(*principal)) return num_error();
  for (double r : rates) {
    if (r <= -1 || !std::isfinite(r)) return num_error();
  }
  double value = *principal;
  // Each rate is applied in turn: 100 with rates 0.1 and 0.2 becomes 110, then 132. With no rates
  // the principal comes back unchanged.
  for (double r : rates) value *= 1 + r;
  if (!std::isfinite(value)) return num_error();
  return money(value);
}

// DOLLARDE (selector.flag false) and DOLLARFR (true). The digits after the point are hundredths of
// the fraction whatever its size: DOLLARDE(1.1, 8) is 1 + 10/8.
FormulaResult fn_dollar_fraction(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2] = {0, 0};  // dollar, fraction
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double x = a[0], fraction = a[1];
  if (!is_whole(fraction) || fraction < 1 || !std::isfinite(x)) return num_error();
  // Splits the absolute value and puts the sign back at the end, so negative amounts mirror
  // positive ones: −1.1 in eighths gives −2.25. In the other direction 1.25 in eighths gives 1 +
  // 0.25 · 8 / 100 = 1.02.
  const double whole = std::trunc(std::fabs(x));
  const double part = std::fabs(x) - whole;
  const double magnitude = selector.flag ? whole + part * fraction / 100 : whole + part * 100 / fraction;
  return money(std::copysign(magnitude, x));
}

struct EuroCurrency {
  std::string_view code;
  double units_per_euro;
  uint8_t decimals;
};

// Codes must be stored in upper case, because euro_conversion_rate upper-cases only the text it
// looks up. EUR has rate 1, so conversions from or to the euro use the same formula as the others.
constexpr std::array<EuroCurrency, 14> kEuroTable = {{
    {"BEF", 40.3399, 0},
    {"LUF", 40.3399, 0},
    {"DEM", 1.95583, 2},
    {"ESP", 166.386, 0},
    {"FRF", 6.55957, 2},
    {"IEP", 0.787564, 2},
    {"ITL", 1936.27, 0},
    {"NLG", 2.20371, 2},
    {"ATS", 13.7603, 2},
    {"PTE", 200.482, 0},
    {"FIM", 5.94573, 2},
    {"GRD", 340.75, 0},
    {"SIT", 239.64, 2},
    {"EUR", 1, 2},
}};

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Upper-casing here is what lets fn_euroconvert compare the two codes with each other and with
// "EUR" by plain string equality.
Result<std::string> eval_currency_code(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return ascii_upper(formula_value_to_text(*v));
}

FormulaResult fn_euroconvert(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto number = eval_number_arg(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  auto source = eval_currency_code(args[1], cells);
  if (!source) return fail(std::move(source.error()));
  auto target = eval_currency_code(args[2], cells);
  if (!target) return fail(std::move(target.error()));
  bool full_precision = false;
  if (args.size() > 3) {
    auto full = eval_number_arg(args[3], cells);
    if (!full) return fail(std::move(full.error()));
    full_precision = *full != 0;
  }
  std::optional<int32_t> triangulation;
  if (args.size() > 4) {
    auto precision = eval_number_arg(args[4], cells);
    if (!precision) return fail(std::move(precision.error()));
    if (!std::isfinite(*precision) || *precision < 3 || std::trunc(*precision) != *precision) return value_error();
    // Saturates before the cast, because converting a double outside the int32_t range is
    // undefined behaviour.
    triangulation = *precision > 2147483647.0 ? 2147483647 : static_cast<int32_t>(*precision);
  }
  const std::optional<EuroRate> from = euro_conversion_rate(*source);
  if (!from) return value_error();
  const std::optional<EuroRate> to = euro_conversion_rate(*target);
  if (!to || !std::isfinite(*number)) return value_error();
  double result = *number;
  // Equal codes skip the whole conversion, so the amount comes back without any rounding.
  if (*source != *target) {
    double euros = *number / from->units_per_euro;
    // Only a conversion between two non-euro currencies has an intermediate euro amount to round.
    // Zero is left out because its logarithm is infinite.
    if (triangulation && *source != "EUR" && *target != "EUR" && euros != 0) {
      const double exponent = std::floor(std::log10(std::fabs(euros)));
      // Rounds to significant digits, not decimals. For 100 FRF to DEM with precision 3, euros is
      // 15.2449, exponent 1 and scale 10, which leaves 15.2; the result is then 29.73 instead of
      // 29.82.
      const double scale = std::pow(10.0, static_cast<double>(*triangulation) - 1 - exponent);
      euros = std::round(euros * scale) / scale;
    }
    result = euros * to->units_per_euro;
    if (!full_precision && result != 0) {
      const double scale = std::pow(10.0, static_cast<double>(to->decimals));
      result = std::round(result * scale) / scale;
    }
  }
  if (!std::isfinite(result)) return num_error();
  return formula_number_value(result);
}

// The handlers index their required arguments without checking the count, so these arities must
// match what each one reads.
constexpr FunctionEntry kRateFunctions[] = {
    {"EFFECT", Arity::exactly(2), fn_effect},
    {"NOMINAL", Arity::exactly(2), fn_nominal},
    {"RRI", Arity::exactly(3), fn_rri},
    {"PDURATION", Arity::exactly(3), fn_pduration},
    {"FVSCHEDULE", Arity::exactly(2), fn_fvschedule},
    {"DOLLARDE", Arity::exactly(2), fn_dollar_fraction, {.flag = false}},
    {"DOLLARFR", Arity::exactly(2), fn_dollar_fraction, {.flag = true}},
    {"EUROCONVERT", Arity::between(3, 5), fn_euroconvert},
};

}  // namespace

// Upper-cases the code itself, although fn_euroconvert passes it in upper case already, so that
// other callers may use any ASCII case.
std::optional<EuroRate> euro_conversion_rate(std::string_view code) {
  const std::string upper = ascii_upper(std::string(code));
  for (const EuroCurrency& currency : kEuroTable) {
    if (currency.code == upper) return EuroRate{currency.units_per_euro, currency.decimals};
  }
  return std::nullopt;
}

FunctionTable rate_conversion_functions() { return kRateFunctions; }

}  // namespace vorpane
