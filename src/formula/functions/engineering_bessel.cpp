// Engineering functions: BESSELI, BESSELJ, BESSELK and BESSELY for whole orders 0 to 100, from
// power series at every argument size (no asymptotic method takes over for large x, so the
// series of J and Y cancel heavily there and give what they give).
#include "formula/functions/engineering_bessel.h"

#include "formula/formula_failure.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"

#include <algorithm>
#include <cmath>

namespace vorpane {

namespace {

// Turns a worksheet call into a Bessel value in two stages: fn_bessel reads and checks x and the
// order, then picks a series by selector.value. The first kind is summed directly at the requested
// order. The second kind combines the order-0 and order-1 sums with harmonic sums, then climbs to
// the requested order by recurrence. The series functions do not check x or n themselves, so a
// direct caller must pass x > 0 for K and Y.
constexpr int kMaxTerms = 10'000;
constexpr double kStop = 1e-15;
constexpr double kEuler = 0.5772156649015329;
constexpr double kTwoOverPi = 0.6366197723675814;

// The floor of 1 makes the tolerance absolute while |sum| is below 1, so an alternating sum
// passing near zero can still end. A NaN term compares false and reaches overflowed through the
// next addition.
bool settled(double next, double sum) { return std::fabs(next) <= std::max(std::fabs(sum), 1.0) * kStop; }
bool overflowed(double sum) { return !std::isfinite(sum); }

// Σ_k≥0 (±1)^k·d^k/(k!)² and Σ_k≥0 (±1)^k·h·d^k/(k!·(k+1)!): I0/I1, or J0/J1 when alternating.
struct OrderZeroOne {
  double zero = 0;
  double one = 0;
};
// Each term comes from the one before, so no power or factorial is formed on its own. At x = 2
// both d and h are 1: the terms of zero run 1, 1, 1/4, 1/36, giving about 2.2796, or 0.2239 when
// alternating.
Result<OrderZeroOne> order_zero_one(double x, bool alternating) {
  const double d = x * x * 0.25;
  const double h = 0.5 * x;
  OrderZeroOne out;
  double t = 1;
  for (int k = 0; k < kMaxTerms; ++k) {
    out.zero += (alternating && k % 2 == 1) ? -t : t;
    if (overflowed(out.zero)) return error_failure(ErrorCode::Num);
    t = t * d / (static_cast<double>(k + 1) * static_cast<double>(k + 1));
    if (settled(t, out.zero)) break;
  }
  t = h;
  for (int k = 0; k < kMaxTerms; ++k) {
    out.one += (alternating && k % 2 == 1) ? -t : t;
    if (overflowed(out.one)) return error_failure(ErrorCode::Num);
    t = t * d / (static_cast<double>(k + 2) * static_cast<double>(k + 1));
    if (settled(t, out.one)) break;
  }
  return out;
}

// The harmonic sums S0 = Σ H_k·(±p_k) and S1 = Σ (2k/x)·H_k·(±p_k), p_k = d^k/(k!)². Not tested for
// overflow.
struct HarmonicSums {
  double s0 = 0;
  double s1 = 0;
};
// s1 is the term-by-term derivative of s0 in x, which is what K1 and Y1 need. It divides by x, so
// x must not be zero. At x = 2, p runs 1, 1/4, 1/36 with weights 1, 3/2, 11/6.
HarmonicSums harmonic_sums(double x, bool alternating) {
  HarmonicSums out;
  double p = x * x * 0.25;
  double harmonic = 1;
  for (int k = 1; k <= kMaxTerms; ++k) {
    const double kd = k;
    const double signed_p = (alternating && k % 2 == 0) ? -p : p;
    out.s0 += harmonic * signed_p;
    out.s1 += alternating ? (2 * kd / x) * harmonic * signed_p : (harmonic * (2 * kd / x)) * signed_p;
    if (std::fabs(p) <= std::max(std::fabs(out.s0), 1.0) * kStop) break;
    p = p * x * x / (4 * (kd + 1) * (kd + 1));
    harmonic += 1 / (kd + 1);
  }
  return out;
}

}  // namespace

// The first term is (x/2)^n/n!; pow keeps the sign of a negative x, and x = 0 gives 1 for order 0
// and 0 above it. Order 2 at x = 2 has terms 1/2, 1/6, 1/48: about 0.6889 for I, 0.3528 for J.
Result<double> bessel_ij_series(double x, int64_t n, bool modified) {
  const double d = x * x * 0.25;
  const double h = 0.5 * x;
  double factorial = 1;
  for (int64_t j = 2; j <= n; ++j) factorial *= static_cast<double>(j);
  double t = std::pow(h, static_cast<double>(n)) / factorial;
  double sum = 0;
  for (int k = 1; k <= kMaxTerms; ++k) {
    // k counts from 1 here, so odd k is the positive term, the reverse of order_zero_one.
    sum += (modified || k % 2 == 1) ? t : -t;
    if (overflowed(sum)) return error_failure(ErrorCode::Num);
    t = t * d / ((static_cast<double>(n) + k) * k);
    if (settled(t, sum)) break;
  }
  return sum;
}

Result<double> bessel_k_series(double x, int64_t n) {
  auto i = order_zero_one(x, false);
  if (!i) return fail(std::move(i.error()));
  const HarmonicSums s = harmonic_sums(x, false);
  const double g = std::log(0.5 * x) + kEuler;
  double previous = s.s0 - g * i->zero;                 // K0
  // K1 is minus the derivative of K0, hence the I0/x from the logarithm and the subtracted s1.
  double current = g * i->one + i->zero / x - s.s1;    // K1
  if (n == 0) return previous;
  // Each pass raises the order by one: n = 3 runs j = 1 for K2 and j = 2 for K3, while n = 1 skips
  // the loop.
  for (int64_t j = 1; j < n; ++j) {
    const double next = previous + (2 * static_cast<double>(j) / x) * current;
    previous = current;
    current = next;
  }
  return current;
}

Result<double> bessel_y_series(double x, int64_t n) {
  auto jj = order_zero_one(x, true);
  if (!jj) return fail(std::move(jj.error()));
  const HarmonicSums s = harmonic_sums(x, true);
  const double f = std::log(0.5 * x) + kEuler;
  double previous = (f * jj->zero + s.s0) * kTwoOverPi;                 // Y0
  // Y1 is likewise minus the derivative of Y0; J0' = -J1 gives the f term its sign.
  double current = (jj->zero / x - f * jj->one + s.s1) * -kTwoOverPi;  // Y1
  if (n == 0) return previous;
  for (int64_t j = 1; j < n; ++j) {
    const double next = (2 * static_cast<double>(j) / x) * current - previous;
    previous = current;
    current = next;
  }
  return current;
}

namespace {

// BESSELI/BESSELJ (selector.flag: modified) and BESSELK/BESSELY (value 1: K, 2: Y).
FormulaResult fn_bessel(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  double a[2];  // x, order
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double x = a[0], order = a[1];
  const bool second_kind = selector.value != 0;
  if (!std::isfinite(order) || order < 0 || !std::isfinite(x) || (second_kind && !(x > 0))) {
    return Value::error(ErrorCode::Num);
  }
  // This must precede the cast. The cap also keeps the factorial in bessel_ij_series finite, as
  // 100! is about 9.3e157.
  if (order > 100 || std::trunc(order) != order) return Value::error(ErrorCode::Num);
  const int64_t n = static_cast<int64_t>(order);
  Result<double> v = selector.value == 1   ? bessel_k_series(x, n)
                     : selector.value == 2 ? bessel_y_series(x, n)
                                           : bessel_ij_series(x, n, selector.flag);
  if (!v) return fail(std::move(v.error()));
  // The recurrences do not test for overflow, so a K or Y that leaves the double range for small x
  // is caught here.
  if (second_kind && !std::isfinite(*v)) return Value::error(ErrorCode::Num);
  return formula_number_value(*v);
}

constexpr FunctionEntry kBesselFunctions[] = {
    {"BESSELI", Arity::exactly(2), fn_bessel, {.flag = true, .value = 0}},
    {"BESSELJ", Arity::exactly(2), fn_bessel, {.flag = false, .value = 0}},
    {"BESSELK", Arity::exactly(2), fn_bessel, {.value = 1}},
    {"BESSELY", Arity::exactly(2), fn_bessel, {.value = 2}},
};

}  // namespace

FunctionTable bessel_functions() { return kBesselFunctions; }

}  // namespace vorpane
