// Numerical kernels of the continuous probability distributions: plain functions of doubles, no
// state, no allocation, no messages. Each follows one fixed procedure (its approximation, its
// iteration caps, its bisection counts) so that the worksheet functions built on it give the same
// digits everywhere; a value outside a kernel's domain gives NaN or an infinity, and the callers
// check their arguments first.
#pragma once

namespace vorpane {

inline constexpr double kSqrt2 = 1.4142135623730951;
inline constexpr double kSqrt2Pi = 2.5066282746310002;

// The error function by the rational approximation with the constants 0.3275911 and
// 0.254829592 ... 1.061405429 (absolute error about 1.5e-7); erf(0) is exactly 0.
double erf_approx(double z);

// ln Γ(x): the three-term Stirling series after shifting x up to 7, with the reflection
// ln π − ln(sin πx) − ln Γ(1 − x) below 0.5 (NaN where Γ is negative, +∞ at 0). ln_gamma(1) is
// about 7e-10, not 0.
double ln_gamma(double x);

// P(X ≤ x) for a normal X with that mean and standard deviation.
double normal_cdf(double x, double mean, double sd);

// The z with Φ(z) = p: a rational starting value and exactly three Newton steps; NaN unless
// 0 < p < 1.
double std_normal_inverse(double p);

// The gamma density with shape alpha and scale beta; NaN for x < 0 or a non-positive parameter,
// +∞ at x = 0 when alpha < 1.
double gamma_density(double x, double alpha, double beta);

// I_x(a, b) by the modified Lentz continued fraction (at most 100 iterations, 3e-10).
double regularized_incomplete_beta(double x, double a, double b);

// P(a, x): the series below a + 1 (at most 200 terms, 3e-14), the continued fraction for the upper
// function above (at most 200 steps).
double regularized_lower_gamma(double a, double x);

// Student's t at t with df degrees of freedom: the left-tail probability, or the density.
double student_t_dist(double t, double df, bool cumulative);

// The x with F-distribution left-tail probability p (right-tail when upper_tail): the bracket
// doubled from 1 up to 2^40, then exactly 100 halvings; the result is the last midpoint.
double f_inverse_bisect(double p, double d1, double d2, bool upper_tail);

// The t with left-tail probability p, or with two-tailed probability p: exactly 100 halvings of
// [-1,000,000, 1,000,000].
double student_t_inverse_bisect(double p, double df, bool two_tailed);

// The x with chi-square left-tail probability p (1 − p when upper_tail); p = 0 gives 2^-101.
double chi_square_inverse_bisect(double p, double df, bool upper_tail);

// The x with gamma left-tail probability p (shape alpha, scale beta); p = 0 gives 2^-101.
double gamma_inverse_bisect(double p, double alpha, double beta);

}  // namespace vorpane
