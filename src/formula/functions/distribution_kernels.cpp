#include "formula/functions/distribution_kernels.h"

#include <cmath>

namespace vorpane {

namespace {

constexpr double kLnPi = 1.1447298858494002;
constexpr double kHalfLn2Pi = 0.9189385332046727;
constexpr double kPi = 3.141592653589793;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kTiny = 1e-300;
constexpr int kBisections = 100;
constexpr double kBracketLimit = 1e12;

// The standard normal distribution function through erf_approx.
double std_normal_cdf(double z) { return (1 + erf_approx(z / kSqrt2)) * 0.5; }

// The F distribution function, 0 at and below 0.
double f_cdf(double x, double d1, double d2) {
  if (x <= 0) return 0;
  return regularized_incomplete_beta(d1 * x / (d2 + d1 * x), d1 / 2, d2 / 2);
}

// Doubles hi from 1 while below 1e12 and p still exceeds cdf(hi), then halves [0, hi] exactly 100
// times; the result is the final midpoint. An undefined comparison (NaN) moves the upper end.
template <typename Cdf>
double bisect_from_zero(double p, Cdf cdf) {
  double hi = 1;
  while (hi < kBracketLimit && p > cdf(hi)) hi *= 2;
  double lo = 0;
  for (int i = 0; i < kBisections; ++i) {
    const double mid = (lo + hi) / 2;
    if (p > cdf(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2;
}

}  // namespace

double erf_approx(double z) {
  if (z == 0) return 0;
  const double t = 1 / (1 + 0.3275911 * std::fabs(z));
  const double e =
      1 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) *
              std::exp(-z * z);
  return z >= 0 ? e : -e;
}

double ln_gamma(double x) {
  if (x < 0.5) return kLnPi - std::log(std::sin(kPi * x)) - ln_gamma(1 - x);
  double shift = 0;
  while (x < 7) {
    shift -= std::log(x);
    x += 1;
  }
  return (x - 0.5) * std::log(x) + shift - x + kHalfLn2Pi + 1 / (12 * x) - 1 / (360 * x * x * x) +
         1 / (1260 * x * x * x * x * x);
}

double normal_cdf(double x, double mean, double sd) {
  const double z = (x - mean) / (sd * kSqrt2);
  return (1 + erf_approx(z)) * 0.5;
}

double std_normal_inverse(double p) {
  if (p <= 0 || p >= 1) return NAN;
  const double q = p < 0.5 ? p : 1 - p;
  const double t = std::sqrt(-2 * std::log(q));
  double z = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) / (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  if (p < 0.5) z = -z;
  for (int step = 0; step < 3; ++step) {
    const double density = std::exp(-z * z / 2) / kSqrt2Pi;
    z -= (std_normal_cdf(z) - p) / density;
  }
  return z;
}

double gamma_density(double x, double alpha, double beta) {
  if (x < 0 || alpha <= 0 || beta <= 0) return NAN;
  if (x == 0 && alpha < 1) return INFINITY;
  return std::exp((alpha - 1) * std::log(std::fmax(x, kSmallestNormal)) - x / beta - ln_gamma(alpha) -
                  alpha * std::log(beta));
}

double regularized_incomplete_beta(double x, double a, double b) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  if (x > (1 + a) / (2 + a + b)) return 1 - regularized_incomplete_beta(1 - x, b, a);
  const double front = std::exp(ln_gamma(a + b) + (b * std::log(1 - x) + a * std::log(x)) - ln_gamma(a) - ln_gamma(b));
  double c = 1;
  double d = 1 - (a + b) * x / (a + 1);
  d = std::fabs(d) < kTiny ? 1 / kTiny : 1 / d;
  double h = d;
  for (int m = 1; m <= 100; ++m) {
    const double md = m;
    double aa = (b - md) * md * x / ((a - 1 + 2 * md) * (a + 2 * md));
    d = 1 + aa * d;
    c = 1 + aa / c;
    if (std::fabs(d) < kTiny) d = kTiny;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    h *= d * c;
    aa = -(a + md) * (a + b + md) * x / ((a + 2 * md) * (a + 1 + 2 * md));
    d = 1 + aa * d;
    c = 1 + aa / c;
    if (std::fabs(d) < kTiny) d = kTiny;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 3e-10) break;
  }
  return front * h / a;
}

double regularized_lower_gamma(double a, double x) {
  if (a <= 0 || x <= 0) return 0;
  const double scale = a * std::log(x) - x - ln_gamma(a);
  if (x < a + 1) {
    double delta = 1 / a;
    double sum = delta;
    for (int n = 1; n <= 200; ++n) {
      delta *= x / (a + n);
      sum += delta;
      if (std::fabs(delta) < std::fabs(sum) * 3e-14) break;
    }
    return sum * std::exp(scale);
  }
  double b = x + 1 - a;
  double c = 1e300;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i <= 200; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    c = b + an / c;
    if (std::fabs(d) < kTiny) d = kTiny;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 3e-14) break;
  }
  return 1 - std::exp(scale) * h;
}

double student_t_dist(double t, double df, bool cumulative) {
  if (cumulative) {
    const double z = regularized_incomplete_beta(df / (t * t + df), df / 2, 0.5);
    return t >= 0 ? 1 - z / 2 : z / 2;
  }
  return std::exp(ln_gamma((df + 1) / 2) - ln_gamma(df / 2)) / std::sqrt(kPi * df) *
         std::pow(t * t / df + 1, -(df + 1) / 2);
}

double f_inverse_bisect(double p, double d1, double d2, bool upper_tail) {
  if (upper_tail) p = 1 - p;
  return bisect_from_zero(p, [&](double x) { return f_cdf(x, d1, d2); });
}

double student_t_inverse_bisect(double p, double df, bool two_tailed) {
  const double target = two_tailed ? 1 - p / 2 : p;
  double lo = -1'000'000;
  double hi = 1'000'000;
  for (int i = 0; i < kBisections; ++i) {
    const double mid = (lo + hi) / 2;
    const double m = regularized_incomplete_beta(df / (mid * mid + df), df / 2, 0.5);
    const double left = mid < 0 ? m / 2 : 1 - m / 2;
    if (target > left) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2;
}

double chi_square_inverse_bisect(double p, double df, bool upper_tail) {
  if (upper_tail) p = 1 - p;
  return bisect_from_zero(p, [&](double x) { return regularized_lower_gamma(df / 2, x / 2); });
}

double gamma_inverse_bisect(double p, double alpha, double beta) {
  // Without a valid shape and scale the distribution function is never evaluated and every
  // halving keeps the lower half.
  if (!(alpha > 0) || !(beta > 0)) return bisect_from_zero(p, [](double) { return NAN; });
  return bisect_from_zero(p, [&](double x) { return regularized_lower_gamma(alpha, x / beta); });
}

}  // namespace vorpane
