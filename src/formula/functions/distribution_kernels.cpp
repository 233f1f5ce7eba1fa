/*
 * Evaluates continuous distributions by reducing them to Boost.Math's error, gamma and beta
 * functions or to its distribution objects. Most kernels first reject unusable parameters with
 * NaN, then answer the edges of the support directly, and only then call Boost. Left and right
 * tails have separate routes where a subtraction from 1 would lose a small tail. The worksheet
 * functions reach chi-square through the gamma kernels, so a change there affects both families.
 */
#include "formula/functions/distribution_kernels.h"

#include "formula/functions/boost_math_policy.h"

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>

namespace vorpane {

namespace {

using GammaDistribution = boost::math::gamma_distribution<double, MathPolicy>;
using BetaDistribution = boost::math::beta_distribution<double, MathPolicy>;
using StudentT = boost::math::students_t_distribution<double, MathPolicy>;
using FisherF = boost::math::fisher_f_distribution<double, MathPolicy>;

// Boost answers a parameter it cannot use with NaN through its policy; checking first keeps the
// distribution objects from being built (and their checks from running twice) on such input.
bool positive_parameter(double x) { return x > 0 && std::isfinite(x); }

}  // namespace

double erf_value(double x) {
  if (std::isnan(x)) return x;
  return boost::math::erf(x, MathDoublePolicy());
}

double erfc_value(double x) {
  if (std::isnan(x)) return x;
  return boost::math::erfc(x, MathDoublePolicy());
}

double gamma_value(double x) {
  // Infinite input gives NaN too, even at +infinity, where the function itself grows without
  // limit.
  if (!std::isfinite(x)) return NAN;
  return boost::math::tgamma(x, MathPolicy());
}

double ln_gamma(double x) {
  if (!std::isfinite(x)) return NAN;
  return boost::math::lgamma(x, MathPolicy());
}

double std_normal_cdf(double z) {
  if (std::isnan(z)) return z;
  // Φ(z) = erfc(−z/√2)/2, so z = 0 gives erfc(0)/2 = 0.5. For a far negative z this keeps the tiny
  // tail, which (1 + erf)/2 would lose by cancellation.
  return boost::math::erfc(-z / kSqrt2, MathDoublePolicy()) * 0.5;
}

// The caller must ensure sd > 0: a zero sd with x equal to mean is 0/0 and yields NaN.
double normal_cdf(double x, double mean, double sd) { return std_normal_cdf((x - mean) / sd); }

double normal_density(double x, double mean, double sd) {
  const double z = (x - mean) / sd;
  return std::exp(-0.5 * z * z) / (sd * kSqrt2Pi);
}

// Solves p = erfc(−z/√2)/2 for z. The ends 0 and 1 are refused because their quantiles are
// infinite.
double std_normal_inverse(double p) {
  if (!(p > 0 && p < 1)) return NAN;
  // + 0.0: the middle is 0, not -0.
  return -kSqrt2 * boost::math::erfc_inv(2 * p, MathDoublePolicy()) + 0.0;
}

double gamma_cdf(double x, double shape, double scale) {
  if (!positive_parameter(shape) || !positive_parameter(scale) || std::isnan(x)) return NAN;
  if (x <= 0) return 0;
  // Dividing by scale reduces the problem to unit scale. Chi-square with 4 degrees at x = 6
  // arrives as shape 2, scale 2, and becomes P(2, 3), about 0.801.
  return boost::math::gamma_p(shape, x / scale, MathPolicy());
}

double gamma_cdf_upper(double x, double shape, double scale) {
  if (!positive_parameter(shape) || !positive_parameter(scale) || std::isnan(x)) return NAN;
  if (x <= 0) return 1;
  // Q is computed directly, since 1 − P would round to 0 once P is within rounding of 1.
  return boost::math::gamma_q(shape, x / scale, MathPolicy());
}

double gamma_density(double x, double shape, double scale) {
  if (!positive_parameter(shape) || !positive_parameter(scale) || !(x >= 0)) return NAN;
  // At 0 the density's limit: infinite below shape 1, 1/scale at 1, 0 above (Boost gives 0).
  if (x == 0) return shape < 1 ? INFINITY : shape == 1 ? 1 / scale : 0;
  return boost::math::pdf(GammaDistribution(shape, scale), x);
}

double gamma_inverse(double p, double shape, double scale) {
  if (!positive_parameter(shape) || !positive_parameter(scale) || !(p >= 0 && p <= 1)) return NAN;
  // The quantile is found for unit scale and then stretched, reversing the division in gamma_cdf.
  return boost::math::gamma_p_inv(shape, p, MathPolicy()) * scale;
}

double gamma_inverse_upper(double q, double shape, double scale) {
  if (!positive_parameter(shape) || !positive_parameter(scale) || !(q >= 0 && q <= 1)) return NAN;
  return boost::math::gamma_q_inv(shape, q, MathPolicy()) * scale;
}

double beta_cdf(double x, double a, double b) {
  if (!positive_parameter(a) || !positive_parameter(b) || std::isnan(x)) return NAN;
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  return boost::math::ibeta(a, b, x, MathPolicy());
}

double beta_density(double x, double a, double b) {
  // Outside [0, 1] the density is refused with NaN, whereas beta_cdf answers 0 or 1 there.
  if (!positive_parameter(a) || !positive_parameter(b) || !(x >= 0 && x <= 1)) return NAN;
  return boost::math::pdf(BetaDistribution(a, b), x);
}

double beta_inverse(double p, double a, double b) {
  if (!positive_parameter(a) || !positive_parameter(b) || !(p >= 0 && p <= 1)) return NAN;
  return boost::math::ibeta_inv(a, b, p, MathPolicy());
}

// The distribution is symmetric about 0, so the right tail at t is this function at −t;
// fn_t_dist_tail and fn_tdist rely on that.
double student_t_cdf(double t, double df) {
  if (!positive_parameter(df) || std::isnan(t)) return NAN;
  return boost::math::cdf(StudentT(df), t);
}

double student_t_density(double t, double df) {
  if (!positive_parameter(df) || !std::isfinite(t)) return NAN;
  return boost::math::pdf(StudentT(df), t);
}

double student_t_inverse(double p, double df) {
  if (!positive_parameter(df) || !(p > 0 && p < 1)) return NAN;
  // + 0.0: the middle is 0, not -0.
  return boost::math::quantile(StudentT(df), p) + 0.0;
}

double f_cdf(double x, double d1, double d2) {
  if (!positive_parameter(d1) || !positive_parameter(d2) || std::isnan(x)) return NAN;
  if (x <= 0) return 0;
  if (std::isinf(x)) return 1;
  return boost::math::cdf(FisherF(d1, d2), x);
}

double f_cdf_upper(double x, double d1, double d2) {
  if (!positive_parameter(d1) || !positive_parameter(d2) || std::isnan(x)) return NAN;
  if (x <= 0) return 1;
  if (std::isinf(x)) return 0;
  // The complement asks Boost for the right tail itself, keeping small values that 1 − f_cdf would
  // lose.
  return boost::math::cdf(boost::math::complement(FisherF(d1, d2), x));
}

double f_density(double x, double d1, double d2) {
  if (!positive_parameter(d1) || !positive_parameter(d2) || !(x >= 0) || std::isinf(x)) return NAN;
  return boost::math::pdf(FisherF(d1, d2), x);
}

// The F quantiles through the inverse incomplete beta, which gives x and 1 − x each to full
// precision: F = (d2·x) / (d1·(1 − x)).
double f_inverse(double p, double d1, double d2) {
  if (!positive_parameter(d1) || !positive_parameter(d2) || !(p >= 0 && p <= 1)) return NAN;
  double rest = NAN;
  // Boost stores 1 − x in rest. With d1 = d2 = 2 and p = 0.75, x is 0.75 and rest 0.25, so F =
  // 2·0.75 / (2·0.25) = 3.
  const double x = boost::math::ibeta_inv(d1 / 2, d2 / 2, p, &rest, MathPolicy());
  return d2 * x / (d1 * rest);
}

double f_inverse_upper(double q, double d1, double d2) {
  if (!positive_parameter(d1) || !positive_parameter(d2) || !(q >= 0 && q <= 1)) return NAN;
  double rest = NAN;
  // Inverts from the right tail without forming 1 − q, which for q = 1e-20 would round to 1 and
  // lose q entirely.
  const double x = boost::math::ibetac_inv(d1 / 2, d2 / 2, q, &rest, MathPolicy());
  return d2 * x / (d1 * rest);
}

}  // namespace vorpane
