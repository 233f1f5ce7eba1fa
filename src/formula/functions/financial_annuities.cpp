// Financial functions: level annuities (PV, FV, PMT, NPER, RATE, IPMT, PPMT, CUMIPMT, CUMPRINC,
// ISPMT). All rest on pv·(1+r)^n + pmt·(1 + r·t)·((1+r)^n − 1)/r + fv = 0; the payment type t is a
// plain number used through the factor 1 + r·t, so type 2 gives 1 + 2r. Results are Floats and, but
// for CUMIPMT and CUMPRINC, are not checked: an infinity or NaN is returned like any other number.
#include "formula/functions/families.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <cmath>
#include <fmt/format.h>

namespace vorpane {
namespace {

FormulaResult fn_pv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5] = {0, 0, 0, 0, 0};  // rate, nper, pmt, fv, type
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double r = a[0], n = a[1], pmt = a[2], fv = a[3], t = a[4];
  if (r == 0) return money(-(n * pmt + fv));
  const double g = std::pow(1 + r, n);
  return money(-((1 - 1 / g) * pmt * (1 + r * t) / r + fv / g));
}

FormulaResult fn_fv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5] = {0, 0, 0, 0, 0};  // rate, nper, pmt, pv, type
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double r = a[0], n = a[1], pmt = a[2], pv = a[3], t = a[4];
  if (r == 0) return money(-(n * pmt + pv));
  const double g = std::pow(1 + r, n);
  return money(-((g - 1) * pmt * (1 + r * t) / r + pv * g));
}

// The level payment of a loan of pv over n periods leaving fv, with the type's factor.
double level_payment(double r, double n, double pv, double fv, double t) {
  if (r == 0) return -(pv + fv) / n;
  const double g = std::pow(1 + r, n);
  return -(pv * g + fv) * r / ((1 + r * t) * (g - 1));
}

// The interest of period p (from 1) of a loan of pv paid by the level payment m: the balance after
// p - 1 payments (each with the type's factor) times the rate; a start-of-period payment (type 1)
// pays no interest in the first period and the others' is discounted by one period.
double period_interest(double r, int64_t p, double pv, double t, double m) {
  const auto pd = static_cast<double>(p);
  double balance = 0;
  if (r != 0) {
    const double g1 = std::pow(1 + r, pd - 1);
    balance = (g1 - 1) * (1 + r * t) * m / r + pv * g1;
  } else {
    balance = pv + m * (pd - 1);
  }
  if (t == 1) return p == 1 ? 0.0 : -balance * r / (1 + r);
  return -balance * r;
}

FormulaResult fn_pmt(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5] = {0, 0, 0, 0, 0};  // rate, nper, pv, fv, type
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (a[1] == 0) return Value::error(ErrorCode::Num);
  return money(level_payment(a[0], a[1], a[2], a[3], a[4]));
}

FormulaResult fn_nper(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5] = {0, 0, 0, 0, 0};  // rate, pmt, pv, fv, type
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double r = a[0], pmt = a[1], pv = a[2], fv = a[3], t = a[4];
  if (r != 0) {
    const double k = pmt * (1 + r * t) / r;
    if (pv + k == 0) return num_error();
    const double q = (k - fv) / (pv + k);
    if (q <= 0) return num_error();
    return money(std::log(q) / std::log(1 + r));
  }
  if (pmt == 0) return Value::error(ErrorCode::DivZero);
  return money(-(pv + fv) / pmt);
}

// Newton's method on the annuity equation from the guess, without bracketing, 20 steps to 1e-7: a
// step that is NaN or infinite never passes the tolerance, so such a search ends after its steps.
FormulaResult fn_rate(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[6] = {0, 0, 0, 0, 0, 0.1};  // nper, pmt, pv, fv, type, guess
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double n = a[0], pmt = a[1], pv = a[2], fv = a[3], t = a[4];
  double x = a[5];
  for (int step_count = 0; step_count < kRateNewton.steps; ++step_count) {
    const double g = std::pow(1 + x, n);
    const double h = std::pow(1 + x, n - 1);
    const double f = (1 + t * x) * pmt * (g - 1) / x + pv * g + fv;
    const double df = pmt * ((n * h * x - (g - 1)) * (1 + t * x) / (x * x) + t * (g - 1) / x) + pv * n * h;
    const double step = f / df;
    x -= step;
    if (std::fabs(step) < kRateNewton.tolerance) return money(x);
  }
  return num_error();
}

// IPMT (selector.flag false) and PPMT (true): one period's interest and principal.
FormulaResult fn_ipmt_ppmt(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[6] = {0, 0, 0, 0, 0, 0};  // rate, per, nper, pv, fv, type
  if (auto ok = read_number_args(args.first(2), cells, std::span(a, 2)); !ok) return fail(std::move(ok.error()));
  const double per = a[1];
  if (per - std::trunc(per) != 0 || std::isnan(per)) return Value::error(ErrorCode::Value);
  if (auto ok = read_number_args(args.subspan(2), cells, std::span(a + 2, 4)); !ok) {
    return fail(std::move(ok.error()));
  }
  const double r = a[0], nper = a[2], pv = a[3], fv = a[4], t = a[5];
  const int64_t p = truncate_to_i64(per);
  const double pd = static_cast<double>(p);
  if (p < 1 || pd > nper) return num_error();
  const double m = level_payment(r, nper, pv, fv, t);
  const double interest = period_interest(r, p, pv, t, m);
  return money(selector.flag ? m - interest : interest);
}

// CUMIPMT (selector.flag false) and CUMPRINC (true) over the periods start ... end: the sums of
// IPMT and PPMT over those periods. The rate and the loan must be positive.
FormulaResult fn_cumulative(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[6] = {0, 0, 0, 0, 0, 0};  // rate, nper, pv, start_period, end_period, type
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double r = a[0], nper = a[1], pv = a[2], start = a[3], end = a[4], t = a[5];
  bool valid = true;
  for (double x : a) valid = valid && std::isfinite(x);
  valid = valid && r > 0 && pv > 0 && is_whole(nper) && is_whole(start) && is_whole(end) && nper >= 1 &&
          start >= 1 && start <= end && end <= nper && (t == 0 || t == 1);
  if (!valid) return Value::error(ErrorCode::Num);
  const int64_t first = truncate_to_i64(start);
  const int64_t last = truncate_to_i64(end);
  // A formula has no deadline: a span too long to add period by period is refused.
  if (static_cast<uint64_t>(last - first) >= kMaxFinancialWalkPeriods) return num_error();
  const double m = level_payment(r, nper, pv, 0, t);
  double sum = 0;
  for (int64_t j = first; j <= last; ++j) {
    const double interest = period_interest(r, j, pv, t, m);
    sum += selector.flag ? m - interest : interest;
    if (!std::isfinite(sum)) return num_error();  // an infinite or NaN sum stays so
  }
  return money(sum);
}

FormulaResult fn_ispmt(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[4] = {0, 0, 0, 0};  // rate, per, nper, pv
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double rate = a[0], per = a[1], nper = a[2], pv = a[3];
  if (!std::isfinite(rate) || !std::isfinite(pv) || !is_whole(per) || !is_whole(nper) || per < 1 || per > nper) {
    return num_error();
  }
  return money((per / nper - 1) * (rate * pv));
}

constexpr FunctionEntry kAnnuityFunctions[] = {
    {"PV", Arity::between(3, 5), fn_pv},
    {"FV", Arity::between(3, 5), fn_fv},
    {"PMT", Arity::between(3, 5), fn_pmt},
    {"NPER", Arity::between(3, 5), fn_nper},
    {"RATE", Arity::between(3, 6), fn_rate},
    {"IPMT", Arity::between(4, 6), fn_ipmt_ppmt, {.flag = false}},
    {"PPMT", Arity::between(4, 6), fn_ipmt_ppmt, {.flag = true}},
    {"CUMIPMT", Arity::exactly(6), fn_cumulative, {.flag = false, .name = "CUMIPMT"}},
    {"CUMPRINC", Arity::exactly(6), fn_cumulative, {.flag = true, .name = "CUMPRINC"}},
    {"ISPMT", Arity::exactly(4), fn_ispmt},
};

}  // namespace

FunctionTable annuity_functions() { return kAnnuityFunctions; }

}  // namespace vorpane
