#include "formula/functions/discrete_kernels.h"

#include <algorithm>
#include <cmath>

namespace vorpane {

namespace {

// p^k with the count taken as a 32-bit integer.
double power_of(double base, int64_t count) {
  return std::pow(base, static_cast<double>(static_cast<int32_t>(count)));
}

// Adds term(k) for k = lo ... hi from -0, stopping once the sum is NaN (it stays so).
template <typename Term>
double range_sum(int64_t lo, int64_t hi, Term term) {
  double sum = -0.0;
  for (int64_t k = lo; k <= hi; ++k) {
    sum += term(k);
    if (std::isnan(sum)) break;
  }
  return sum;
}

}  // namespace

double binomial_coefficient(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0;
  const int64_t m = std::min(k, n - k);
  if (m <= 0) return 1;
  double c = 1;
  for (int64_t i = 1; i <= m - 1; ++i) {
    c = static_cast<double>(n - m + i) * c / static_cast<double>(i);
    // Every factor is at least 1, so an infinite product stays infinite: the result is decided.
    if (std::isinf(c)) return c;
  }
  return static_cast<double>(n) * c / static_cast<double>(m);
}

double binomial_pmf(int64_t n, double p, int64_t k) {
  return power_of(1 - p, n - k) * (power_of(p, k) * binomial_coefficient(n, k));
}

double binomial_pmf_range_sum(int64_t lo, int64_t hi, int64_t n, double p) {
  return range_sum(lo, hi, [&](int64_t k) { return binomial_pmf(n, p, k); });
}

namespace {

double hypergeom_term(int64_t k, int64_t population, int64_t successes, int64_t sample, double denominator) {
  return (binomial_coefficient(successes, k) * binomial_coefficient(population - successes, sample - k)) /
         denominator;
}

}  // namespace

double hypergeom_pmf(int64_t k, int64_t population, int64_t successes, int64_t sample) {
  return hypergeom_term(k, population, successes, sample, binomial_coefficient(population, sample));
}

double hypergeom_pmf_range_sum(int64_t lo, int64_t hi, int64_t population, int64_t successes, int64_t sample) {
  // C(N, n) is the same in every term: computed once.
  const double denominator = binomial_coefficient(population, sample);
  return range_sum(lo, hi, [&](int64_t k) { return hypergeom_term(k, population, successes, sample, denominator); });
}

double poisson_pmf_range_sum(double mean, int64_t lo, int64_t hi) {
  const double decay = std::exp(-mean);
  // k! carried as a running product: the same multiplications as building it anew for each term.
  double factorial = 1;
  for (int64_t j = 2; j < lo && !std::isinf(factorial); ++j) factorial *= static_cast<double>(j);
  double sum = -0.0;
  for (int64_t k = lo; k <= hi; ++k) {
    if (k >= 2) factorial *= static_cast<double>(k);
    if (std::isinf(factorial)) {
      // Every term from here on is a finite numerator over +inf, so +0, unless mean^k is infinite
      // somewhere in the rest (then that term is NaN and so is the sum). mean^k is monotonic in k.
      const bool overflow = std::isinf(power_of(mean, k)) || std::isinf(power_of(mean, hi)) ||
                            std::isnan(power_of(mean, k) * decay);
      return overflow ? NAN : sum + 0.0;
    }
    sum += (power_of(mean, k) * decay) / factorial;
    if (std::isnan(sum)) break;
  }
  return sum;
}

double negbinom_pmf(int64_t r, double p, int64_t k) {
  const double coefficient = (k >= 0 && r >= 1) ? binomial_coefficient(k + r - 1, k) : 0.0;
  return power_of(1 - p, k) * (power_of(p, r) * coefficient);
}

double negbinom_pmf_range_sum(int64_t r, double p, int64_t lo, int64_t hi) {
  const double success_power = power_of(p, r);
  double sum = -0.0;
  for (int64_t k = lo; k <= hi; ++k) {
    // For k >= 0 and r >= 1, (1 - p)^k never grows with k and the coefficient never shrinks. Once
    // one of the powers is exactly 0, every later term is therefore 0 times a finite coefficient
    // (+0) until the coefficient overflows, and 0 times infinity (NaN) from there on; the
    // coefficient at the last k tells which, without adding the terms.
    if (k >= 0 && r >= 1 && (success_power == 0 || power_of(1 - p, k) == 0)) {
      return std::isinf(binomial_coefficient(hi + r - 1, hi)) ? NAN : sum + 0.0;
    }
    sum += negbinom_pmf(r, p, k);
    if (std::isnan(sum)) break;
  }
  return sum;
}

double prob_range_sum(const std::vector<double>& xs, const std::vector<double>& probabilities, double lower,
                      double upper) {
  const size_t count = std::min(xs.size(), probabilities.size());
  double sum = -0.0;
  for (size_t i = 0; i < count; ++i) {
    if (lower <= xs[i] && xs[i] <= upper) sum += probabilities[i];
  }
  return sum;
}

}  // namespace vorpane
