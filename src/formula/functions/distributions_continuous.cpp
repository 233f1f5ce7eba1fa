// Statistical functions of the beta, chi-square, F, gamma, Student t, exponential and Weibull
// distributions: distribution functions, densities, tails and inverses (BETA.DIST, BETA.INV,
// CHISQ.*, F.*, GAMMA.*, GAMMA, GAMMALN, T.*, TDIST, EXPON.DIST, WEIBULL.DIST and their older
// names). Every argument is evaluated and converted in written order before any domain check;
// degrees of freedom keep their fractional part. Every result is a Float.
#include "formula/functions/distribution_kernels.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorpane {
namespace {

constexpr int kBetaInverseBisections = 80;

bool all_finite(std::initializer_list<double> xs) {
  return std::all_of(xs.begin(), xs.end(), [](double x) { return std::isfinite(x); });
}

// (exponent)·ln(base) where a zero exponent counts as a factor of 1 even when the base is 0: the
// densities' limits at the ends of their support instead of NaN from 0·ln 0.
double log_power(double exponent, double base) { return exponent == 0 ? 0.0 : exponent * std::log(base); }

FormulaResult fn_beta_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, alpha, beta
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  double bounds[2] = {0, 1};  // A, B (after the flag)
  if (auto ok = read_number_args(args.subspan(4), cells, bounds); !ok) return fail(std::move(ok.error()));
  const double x = a[0], alpha = a[1], beta = a[2], lo = bounds[0], hi = bounds[1];
  if (alpha <= 0 || beta <= 0 || x > hi || x < lo || hi <= lo) return num_error();
  const double z = (x - lo) / (hi - lo);
  if (*cumulative) return real(regularized_incomplete_beta(z, alpha, beta));
  return real(std::exp(ln_gamma(alpha + beta) +
                       (log_power(beta - 1, 1 - z) + log_power(alpha - 1, z) - ln_gamma(alpha) - ln_gamma(beta))) /
              (hi - lo));
}

bool valid_chi_square(double x, double df) { return std::isfinite(x) && x >= 0 && std::isfinite(df) && df > 0; }

FormulaResult fn_chisq_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // x, df
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], df = a[1];
  if (!valid_chi_square(x, df)) return num_error();
  const double k = df / 2;
  if (*cumulative) return real(regularized_lower_gamma(k, x / 2));
  return real(std::exp(log_power(k - 1, x) - x / 2 - k * std::numbers::ln2 - ln_gamma(k)));
}

FormulaResult fn_chisq_dist_rt(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // x, df
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!valid_chi_square(a[0], a[1])) return num_error();
  return real(1 - regularized_lower_gamma(a[1] / 2, a[0] / 2));
}

// CHISQ.INV (selector.flag false) and CHISQ.INV.RT (true).
FormulaResult fn_chisq_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2];  // probability, df
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], df = a[1];
  if (!all_finite({p, df}) || p < 0 || p >= 1 || df <= 0) return num_error();
  return real(chi_square_inverse_bisect(p, df, selector.flag));
}

// F.DIST.2T (selector.flag false) and F.DIST.RT (true).
FormulaResult fn_f_dist_tail(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[3];  // x, d1, d2
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double x = a[0], d1 = a[1], d2 = a[2];
  if (!(d2 > 0) || !(d1 > 0) || !(x >= 0) || !all_finite({x, d1, d2})) return num_error();
  const double b = x <= 0 ? 0.0 : regularized_incomplete_beta(x * d1 / (x * d1 + d2), d1 / 2, d2 / 2);
  return real(selector.flag ? 1 - b : std::min(2 * (1 - b), 1.0));
}

FormulaResult fn_gamma_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, alpha, beta
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], alpha = a[1], beta = a[2];
  if (!(beta > 0) || !(alpha > 0) || !(x >= 0) || !all_finite({x, alpha, beta})) return num_error();
  const double v = *cumulative ? regularized_lower_gamma(alpha, x / beta) : gamma_density(x, alpha, beta);
  if (!std::isfinite(v)) return num_error();
  return real(v);
}

FormulaResult fn_gamma_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // probability, alpha, beta
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], alpha = a[1], beta = a[2];
  if (!all_finite({p, alpha, beta}) || p < 0 || p >= 1 || alpha <= 0 || beta <= 0) return num_error();
  return real(gamma_inverse_bisect(p, alpha, beta));
}

// T.DIST.2T (selector.flag false) and T.DIST.RT (true).
FormulaResult fn_t_dist_tail(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2];  // x, df
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double x = a[0], df = a[1];
  if (df < 1 || !all_finite({x, df})) return num_error();
  const double m = regularized_incomplete_beta(df / (x * x + df), df / 2, 0.5);
  if (!selector.flag) return real(((m * 0.5 - 1) + 1) * 2);
  const double left = x < 0 ? m / 2 : 1 - m / 2;
  return real(1 - left);
}

FormulaResult fn_tdist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, df, tails
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double x = a[0], df = a[1], tails = a[2];
  if (!all_finite({x, df, tails}) || std::trunc(tails) != tails || df < 1 || x < 0) return num_error();
  const double m = regularized_incomplete_beta(df / (x * x + df), df / 2, 0.5);
  const double one_tail = (m * 0.5 - 1) + 1;
  if (tails == 1) return real(one_tail);
  if (tails == 2) return real(std::min(one_tail * 2, 1.0));
  return num_error();
}

FormulaResult fn_expon_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // x, lambda
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], lambda = a[1];
  if (!std::isfinite(lambda) || !(lambda > 0) || !std::isfinite(x) || x < 0) return num_error();
  const double e = std::exp(-lambda * x);
  return real(*cumulative ? 1 - e : lambda * e);
}

FormulaResult fn_weibull_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, alpha, beta
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], alpha = a[1], beta = a[2];
  if (!(beta > 0) || !(alpha > 0) || !(x >= 0) || !all_finite({x, alpha, beta})) return num_error();
  double v = 0;
  if (*cumulative) {
    v = 1 - std::exp(-std::pow(x / beta, alpha));
  } else if (x == 0 && alpha < 1) {
    v = INFINITY;
  } else {
    v = std::pow(x / beta, alpha - 1) * (alpha / beta) * std::exp(-std::pow(x / beta, alpha));
  }
  if (!std::isfinite(v)) return num_error();
  return real(v);
}

FormulaResult fn_f_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3];  // x, d1, d2
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  const double x = a[0], d1 = a[1], d2 = a[2];
  if (!std::isfinite(x) || x < 0 || d1 <= 0 || d2 <= 0) return num_error();
  if (*cumulative) return real(regularized_incomplete_beta(d1 * x / (d1 * x + d2), d1 / 2, d2 / 2));
  const double ha = d1 / 2, hb = d2 / 2;
  return real(std::exp(ln_gamma(ha + hb) +
                       (hb * std::log(d2) + ha * std::log(d1) + (ha - 1) * std::log(x) - (ha + hb) * std::log(x * d1 + d2)) -
                       ln_gamma(ha) - ln_gamma(hb)));
}

// F.INV (selector.flag false) and F.INV.RT (true).
FormulaResult fn_f_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[3];  // probability, d1, d2
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], d1 = a[1], d2 = a[2];
  if (!all_finite({p, d1, d2}) || p < 0 || p >= 1 || d1 <= 0 || d2 <= 0) return num_error();
  return real(f_inverse_bisect(p, d1, d2, selector.flag));
}

FormulaResult fn_t_dist(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[2];  // x, df
  auto cumulative = read_numbers_then_flag(args, cells, a);
  if (!cumulative) return fail(std::move(cumulative.error()));
  if (a[1] < 1 || !all_finite({a[0], a[1]})) return num_error();
  return real(student_t_dist(a[0], a[1], *cumulative));
}

// T.INV (selector.flag false: p in [0, 1)) and T.INV.2T (true: p in (0, 1]).
FormulaResult fn_t_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2];  // probability, df
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], df = a[1];
  if (df < 1 || !std::isfinite(df)) return num_error();
  const bool in_range = selector.flag ? (p > 0 && p <= 1) : (p >= 0 && p < 1);
  if (!in_range) return num_error();
  return real(student_t_inverse_bisect(p, df, selector.flag));
}

FormulaResult fn_beta_inv(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5] = {0, 0, 0, 0, 1};  // probability, alpha, beta, A, B
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double p = a[0], alpha = a[1], beta = a[2], lo_bound = a[3], hi_bound = a[4];
  if (!(p >= 0 && p <= 1) || alpha <= 0 || beta <= 0 || lo_bound >= hi_bound) return num_error();
  double lo = 0;
  double hi = 1;
  for (int i = 0; i < kBetaInverseBisections; ++i) {
    const double mid = (lo + hi) / 2;
    if (p > regularized_incomplete_beta(mid, alpha, beta)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return real(((lo + hi) * (hi_bound - lo_bound)) * 0.5 + lo_bound);
}

FormulaResult fn_gamma(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double v = std::exp(ln_gamma(a[0]));
  if (!std::isfinite(v)) return num_error();
  return real(v);
}

FormulaResult fn_gammaln(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[1];
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (!(a[0] > 0) || !std::isfinite(a[0])) return num_error();
  return real(ln_gamma(a[0]));
}

constexpr FunctionEntry kContinuousDistributionFunctions[] = {
    {"BETA.DIST", Arity::between(4, 6, "BETA.DIST"), fn_beta_dist},
    {"BETADIST", Arity::between(4, 6, "BETA.DIST"), fn_beta_dist},
    {"CHISQ.DIST", Arity::exactly(3, "CHISQ.DIST"), fn_chisq_dist},
    {"CHIDIST", Arity::exactly(3, "CHISQ.DIST"), fn_chisq_dist},
    {"CHISQ.DIST.RT", Arity::exactly(2), fn_chisq_dist_rt},
    {"CHISQ.INV", Arity::exactly(2), fn_chisq_inv, {.flag = false}},
    {"CHISQ.INV.RT", Arity::exactly(2, "CHISQ.INV.RT"), fn_chisq_inv, {.flag = true}},
    {"CHIINV", Arity::exactly(2, "CHISQ.INV.RT"), fn_chisq_inv, {.flag = true}},
    {"F.DIST.2T", Arity::exactly(3), fn_f_dist_tail, {.flag = false}},
    {"F.DIST.RT", Arity::exactly(3), fn_f_dist_tail, {.flag = true}},
    {"GAMMA.DIST", Arity::exactly(4, "GAMMA.DIST"), fn_gamma_dist},
    {"GAMMADIST", Arity::exactly(4, "GAMMA.DIST"), fn_gamma_dist},
    {"GAMMA.INV", Arity::exactly(3, "GAMMA.INV"), fn_gamma_inv},
    {"GAMMAINV", Arity::exactly(3, "GAMMA.INV"), fn_gamma_inv},
    {"T.DIST.2T", Arity::exactly(2), fn_t_dist_tail, {.flag = false}},
    {"T.DIST.RT", Arity::exactly(2), fn_t_dist_tail, {.flag = true}},
    {"TDIST", Arity::exactly(3), fn_tdist},
    {"EXPON.DIST", Arity::exactly(3, "EXPON.DIST"), fn_expon_dist},
    {"EXPONDIST", Arity::exactly(3, "EXPON.DIST"), fn_expon_dist},
    {"WEIBULL.DIST", Arity::exactly(4, "WEIBULL.DIST"), fn_weibull_dist},
    {"WEIBULL", Arity::exactly(4, "WEIBULL.DIST"), fn_weibull_dist},
    {"F.DIST", Arity::exactly(4, "F.DIST"), fn_f_dist},
    {"FDIST", Arity::exactly(4, "F.DIST"), fn_f_dist},
    {"F.INV", Arity::exactly(3), fn_f_inv, {.flag = false}},
    {"F.INV.RT", Arity::exactly(3, "F.INV.RT"), fn_f_inv, {.flag = true}},
    {"FINV", Arity::exactly(3, "F.INV.RT"), fn_f_inv, {.flag = true}},
    {"T.DIST", Arity::exactly(3), fn_t_dist},
    {"T.INV", Arity::exactly(2), fn_t_inv, {.flag = false}},
    {"T.INV.2T", Arity::exactly(2, "T.INV.2T"), fn_t_inv, {.flag = true}},
    {"TINV", Arity::exactly(2, "T.INV.2T"), fn_t_inv, {.flag = true}},
    {"BETA.INV", Arity::between(3, 5, "BETA.INV"), fn_beta_inv},
    {"BETAINV", Arity::between(3, 5, "BETA.INV"), fn_beta_inv},
    {"GAMMA", Arity::exactly(1), fn_gamma},
    {"GAMMALN", Arity::exactly(1, "GAMMALN"), fn_gammaln},
    {"GAMMALN.PRECISE", Arity::exactly(1, "GAMMALN"), fn_gammaln},
};

}  // namespace

FunctionTable continuous_distribution_functions() { return kContinuousDistributionFunctions; }

}  // namespace vorpane
