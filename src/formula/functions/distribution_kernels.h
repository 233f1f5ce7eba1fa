// Numerical kernels of the continuous probability distributions and the special functions behind
// them: plain functions of doubles, no state, no allocation, no messages, at full double precision
// (Boost.Math underneath). A value outside a kernel's domain gives NaN and an overflow an infinity,
// never an exception; the worksheet functions check their arguments first and turn whatever is
// left that is not finite into #NUM!.
#pragma once

namespace vorpane {

inline constexpr double kSqrt2 = 1.4142135623730951;
inline constexpr double kSqrt2Pi = 2.5066282746310002;

// The error function and its complement.
double erf_value(double x);
double erfc_value(double x);

// Γ(x), and ln |Γ(x)|; NaN at 0 and the negative integers, an infinity where Γ overflows.
double gamma_value(double x);
double ln_gamma(double x);

// The normal distribution: P(X ≤ x), the density, and the z with Φ(z) = p (NaN unless 0 < p < 1;
// Φ⁻¹(0.5) is exactly 0).
double std_normal_cdf(double z);
double normal_cdf(double x, double mean, double sd);
double normal_density(double x, double mean, double sd);
double std_normal_inverse(double p);

// The gamma distribution of that shape and scale: the left and right tails at x, the density, and
// the x with left tail p (right tail q). The chi-square distribution on df degrees of freedom is
// the gamma of shape df/2 and scale 2.
double gamma_cdf(double x, double shape, double scale);
double gamma_cdf_upper(double x, double shape, double scale);
double gamma_density(double x, double shape, double scale);
double gamma_inverse(double p, double shape, double scale);
double gamma_inverse_upper(double q, double shape, double scale);

// The beta distribution on [0, 1]: I_x(a, b), the density and the x with I_x(a, b) = p.
double beta_cdf(double x, double a, double b);
double beta_density(double x, double a, double b);
double beta_inverse(double p, double a, double b);

// Student's t on df degrees of freedom (df may be fractional): the left tail, the density, and the
// t with left tail p.
double student_t_cdf(double t, double df);
double student_t_density(double t, double df);
double student_t_inverse(double p, double df);

// The F distribution on (d1, d2) degrees of freedom: left and right tails, density, and the x with
// left tail p (right tail q).
double f_cdf(double x, double d1, double d2);
double f_cdf_upper(double x, double d1, double d2);
double f_density(double x, double d1, double d2);
double f_inverse(double p, double d1, double d2);
double f_inverse_upper(double q, double d1, double d2);

}  // namespace vorpane
