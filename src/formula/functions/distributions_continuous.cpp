// Statistical functions of the beta, chi-square, F, gamma, Student t, exponential and Weibull
// distributions: distribution functions, densities, tails and inverses (BETA.DIST, BETA.INV,
// CHISQ.*, F.*, GAMMA.*, GAMMA, GAMMALN, T.*, EXPON.DIST, WEIBULL.DIST), and the older names with
// their own argument lists and tails: BETADIST(x, α, β, [A], [B]) is cumulative; CHIDIST, CHIINV,
// FDIST and FINV are right-tailed; TDIST(x, df, tails) and TINV(p, df) two-tailed by default. The
// older names truncate their degrees of freedom (and TDIST its tails) and refuse fewer than one
// degree; the newer ones keep a fractional part. Every argument is evaluated and converted in
// written order before any domain check. Every result is a Float.
#include "formula/functions/distribution_kernels.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>

namespace vorpane {
namespace {

// The degrees of freedom an older name accepts: truncated, from 1 to 10^10.
constexpr double kMaxOldDegrees = 1e10;

bool all_finite(std::initializer_list<double> xs) {
  return std::all_of(xs.begin(), xs.end(), [](double x) { return std::isfinite(x); });
}

bool is_probability(double p) { return p >= 0 && p <= 1; }

// Truncates degrees of freedom as the older names read them; NaN when they fall outside 1 ... 10^10.
double old_degrees(double df) {
  const double whole = std::trunc(df);
  return whole >= 1 && whole <= kMaxOldDegrees ? whole : NAN;
}

// BETA.DIST (selector.flag false: x, α, β, cumulative, [A], [B]) and BETADIST (true: x, α, β, [A],
// [B], always cumulative).
FormulaResult fn_beta_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[3];  // x, alpha, beta
  if (auto ok = read_number_args(args.first(3), cells, a); !ok) return fail(std::move(ok.error()));
  bool cumulative = true;
  size_t next = 3;
  if (!selector.flag) {
    auto flag = eval_flag_arg(args[3], cells);
    if (!flag) return fail(std::move(flag.error()));
    cumulative = *flag;
    next = 4;
  }
  double bounds[2] = {0, 1};  // A, B
  if (auto ok = read_number_args(args.subspan(next), cells, bounds); !ok) return fail(std::move(ok.error()));
  const double x = a[0], alpha = a[1], beta = a[2], lo = bounds[0], hi = bounds[1];
  if (alpha <= 0 || beta <= 0 || x > hi || x < lo || hi <= lo) return num_error();
  const double z = (x - lo) / (hi - lo);
  if (cumulative) return finite_or_num(beta_cdf(z, alpha, beta));
  return finite_or_num(beta_density(z, alpha, beta) / (hi - lo));
}

FormulaResult fn_beta_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5] = {0, 0, 0, 0, 1};  // probability, alpha, beta, A, B
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], alpha = a[1], beta = a[2], lo = a[3], hi = a[4];
  if (!is_probability(p) || alpha <= 0 || beta <= 0 || lo >= hi) return num_error();
  return finite_or_num(lo + beta_inverse(p, alpha, beta) * (hi - lo));
}

bool valid_chi_square(double x, double df) { return std::isfinite(x) && x >= 0 && std::isfinite(df) && df > 0; }

FormulaResult fn_chisq_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // x, df
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], df = a[1];
  if (!valid_chi_square(x, df)) return num_error();
  return finite_or_num(*cumulative ? gamma_cdf(x, df / 2, 2) : gamma_density(x, df / 2, 2));
}

// CHISQ.DIST.RT (selector.flag false) and CHIDIST (true: degrees truncated).
FormulaResult fn_chisq_dist_rt(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2];  // x, df
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double x = a[0], df = selector.flag ? old_degrees(a[1]) : a[1];
  if (!valid_chi_square(x, df)) return num_error();
  return finite_or_num(gamma_cdf_upper(x, df / 2, 2));
}

// CHISQ.INV (selector.flag false), CHISQ.INV.RT (true) and CHIINV (true, value 1: degrees
// truncated). The tail that would lie at infinity is #NUM!.
FormulaResult fn_chisq_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2];  // probability, df
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], df = selector.value == 1 ? old_degrees(a[1]) : a[1];
  if (!all_finite({p, df}) || !is_probability(p) || df <= 0) return num_error();
  return finite_or_num(selector.flag ? gamma_inverse_upper(p, df / 2, 2) : gamma_inverse(p, df / 2, 2));
}

FormulaResult fn_f_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, d1, d2
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], d1 = a[1], d2 = a[2];
  if (!std::isfinite(x) || x < 0 || !(d1 > 0) || !(d2 > 0)) return num_error();
  return finite_or_num(*cumulative ? f_cdf(x, d1, d2) : f_density(x, d1, d2));
}

// F.DIST.2T (selector.flag false), F.DIST.RT (true) and FDIST (true, value 1: degrees truncated).
FormulaResult fn_f_dist_tail(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[3];  // x, d1, d2
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double x = a[0];
  const double d1 = selector.value == 1 ? old_degrees(a[1]) : a[1];
  const double d2 = selector.value == 1 ? old_degrees(a[2]) : a[2];
  if (!(d2 > 0) || !(d1 > 0) || !(x >= 0) || !all_finite({x, d1, d2})) return num_error();
  const double upper = f_cdf_upper(x, d1, d2);
  return finite_or_num(selector.flag ? upper : std::min(2 * upper, 1.0));
}

// F.INV (selector.flag false), F.INV.RT (true) and FINV (true, value 1: degrees truncated).
FormulaResult fn_f_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[3];  // probability, d1, d2
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0];
  const double d1 = selector.value == 1 ? old_degrees(a[1]) : a[1];
  const double d2 = selector.value == 1 ? old_degrees(a[2]) : a[2];
  if (!all_finite({p, d1, d2}) || !is_probability(p) || d1 <= 0 || d2 <= 0) return num_error();
  return finite_or_num(selector.flag ? f_inverse_upper(p, d1, d2) : f_inverse(p, d1, d2));
}

FormulaResult fn_gamma_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, alpha, beta
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], alpha = a[1], beta = a[2];
  if (!(beta > 0) || !(alpha > 0) || !(x >= 0) || !all_finite({x, alpha, beta})) return num_error();
  return finite_or_num(*cumulative ? gamma_cdf(x, alpha, beta) : gamma_density(x, alpha, beta));
}

FormulaResult fn_gamma_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // probability, alpha, beta
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], alpha = a[1], beta = a[2];
  if (!all_finite({p, alpha, beta}) || !is_probability(p) || alpha <= 0 || beta <= 0) return num_error();
  return finite_or_num(gamma_inverse(p, alpha, beta));
}

FormulaResult fn_t_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // x, df
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  if (a[1] < 1 || !all_finite({a[0], a[1]})) return num_error();
  return finite_or_num(*cumulative ? student_t_cdf(a[0], a[1]) : student_t_density(a[0], a[1]));
}

// T.DIST.2T (selector.flag false) and T.DIST.RT (true).
FormulaResult fn_t_dist_tail(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2];  // x, df
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double x = a[0], df = a[1];
  if (df < 1 || !all_finite({x, df})) return num_error();
  if (selector.flag) return finite_or_num(student_t_cdf(-x, df));
  return finite_or_num(2 * student_t_cdf(-std::fabs(x), df));
}

// TDIST(x, df, tails): the right tail at a non-negative x, doubled for two tails; df and tails are
// truncated.
FormulaResult fn_tdist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, df, tails
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double x = a[0], df = old_degrees(a[1]), tails = std::trunc(a[2]);
  if (!all_finite({x, df, tails}) || x < 0 || !(tails == 1 || tails == 2)) return num_error();
  return finite_or_num(tails * student_t_cdf(-x, df));
}

// T.INV (selector.flag false: the left-tail inverse, 0 < p < 1), T.INV.2T (true: the two-tailed
// inverse, 0 < p ≤ 1) and TINV (true, value 1: T.INV.2T with its degrees truncated).
FormulaResult fn_t_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2];  // probability, df
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], df = selector.value == 1 ? old_degrees(a[1]) : a[1];
  if (df < 1 || !std::isfinite(df)) return num_error();
  const bool in_range = selector.flag ? (p > 0 && p <= 1) : (p > 0 && p < 1);
  if (!in_range) return num_error();
  if (!selector.flag) return finite_or_num(student_t_inverse(p, df));
  // The upper p/2 point as −(the lower p/2 point); the whole of p gives 0.
  return finite_or_num(p == 1 ? 0.0 : -student_t_inverse(p / 2, df));
}

FormulaResult fn_expon_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // x, lambda
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], lambda = a[1];
  if (!std::isfinite(lambda) || !(lambda > 0) || !std::isfinite(x) || x < 0) return num_error();
  return finite_or_num(*cumulative ? -std::expm1(-lambda * x) : lambda * std::exp(-lambda * x));
}

FormulaResult fn_weibull_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, alpha, beta
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], alpha = a[1], beta = a[2];
  if (!(beta > 0) || !(alpha > 0) || !(x >= 0) || !all_finite({x, alpha, beta})) return num_error();
  if (*cumulative) return finite_or_num(-std::expm1(-std::pow(x / beta, alpha)));
  if (x == 0 && alpha < 1) return num_error();
  return finite_or_num(std::pow(x / beta, alpha - 1) * (alpha / beta) * std::exp(-std::pow(x / beta, alpha)));
}

FormulaResult fn_gamma(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  return finite_or_num(gamma_value(a[0]));
}

FormulaResult fn_gammaln(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!(a[0] > 0) || !std::isfinite(a[0])) return num_error();
  return finite_or_num(ln_gamma(a[0]));
}

// Selector value 1 marks an older name that truncates its degrees of freedom.
constexpr FunctionEntry kContinuousDistributionFunctions[] = {
    {"BETA.DIST", Arity::between(4, 6), fn_beta_dist, {.flag = false}},
    {"BETADIST", Arity::between(3, 5), fn_beta_dist, {.flag = true}},
    {"BETA.INV", Arity::between(3, 5), fn_beta_inv},
    {"BETAINV", Arity::between(3, 5), fn_beta_inv},
    {"CHISQ.DIST", Arity::exactly(3), fn_chisq_dist},
    {"CHISQ.DIST.RT", Arity::exactly(2), fn_chisq_dist_rt, {.flag = false}},
    {"CHIDIST", Arity::exactly(2), fn_chisq_dist_rt, {.flag = true}},
    {"CHISQ.INV", Arity::exactly(2), fn_chisq_inv, {.flag = false}},
    {"CHISQ.INV.RT", Arity::exactly(2), fn_chisq_inv, {.flag = true}},
    {"CHIINV", Arity::exactly(2), fn_chisq_inv, {.flag = true, .value = 1}},
    {"F.DIST", Arity::exactly(4), fn_f_dist},
    {"F.DIST.2T", Arity::exactly(3), fn_f_dist_tail, {.flag = false}},
    {"F.DIST.RT", Arity::exactly(3), fn_f_dist_tail, {.flag = true}},
    {"FDIST", Arity::exactly(3), fn_f_dist_tail, {.flag = true, .value = 1}},
    {"F.INV", Arity::exactly(3), fn_f_inv, {.flag = false}},
    {"F.INV.RT", Arity::exactly(3), fn_f_inv, {.flag = true}},
    {"FINV", Arity::exactly(3), fn_f_inv, {.flag = true, .value = 1}},
    {"GAMMA.DIST", Arity::exactly(4), fn_gamma_dist},
    {"GAMMADIST", Arity::exactly(4), fn_gamma_dist},
    {"GAMMA.INV", Arity::exactly(3), fn_gamma_inv},
    {"GAMMAINV", Arity::exactly(3), fn_gamma_inv},
    {"T.DIST", Arity::exactly(3), fn_t_dist},
    {"T.DIST.2T", Arity::exactly(2), fn_t_dist_tail, {.flag = false}},
    {"T.DIST.RT", Arity::exactly(2), fn_t_dist_tail, {.flag = true}},
    {"TDIST", Arity::exactly(3), fn_tdist},
    {"T.INV", Arity::exactly(2), fn_t_inv, {.flag = false}},
    {"T.INV.2T", Arity::exactly(2), fn_t_inv, {.flag = true}},
    {"TINV", Arity::exactly(2), fn_t_inv, {.flag = true, .value = 1}},
    {"EXPON.DIST", Arity::exactly(3), fn_expon_dist},
    {"EXPONDIST", Arity::exactly(3), fn_expon_dist},
    {"WEIBULL.DIST", Arity::exactly(4), fn_weibull_dist},
    {"WEIBULL", Arity::exactly(4), fn_weibull_dist},
    {"GAMMA", Arity::exactly(1), fn_gamma},
    {"GAMMALN", Arity::exactly(1), fn_gammaln},
    {"GAMMALN.PRECISE", Arity::exactly(1), fn_gammaln},
};

}  // namespace

FunctionTable continuous_distribution_functions() { return kContinuousDistributionFunctions; }

}  // namespace vorpane
