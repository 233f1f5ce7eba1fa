/*
 * Answers probability questions about counts through Boost.Math, checking the parameters first and
 * returning NaN outside the domain. Evaluations that reach Boost build a short-lived distribution
 * object, so no state passes between calls. The binomial range and inverse lean on the
 * single-value binomial functions, while the table sum at the end uses no distribution at all.
 */
#include "formula/functions/discrete_kernels.h"

#include "formula/functions/boost_math_policy.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <boost/math/distributions/poisson.hpp>

#include <algorithm>
#include <cmath>

namespace vorpane {

namespace {

using Binomial = boost::math::binomial_distribution<double, MathPolicy>;
using Hypergeometric = boost::math::hypergeometric_distribution<double, MathPolicy>;
using NegativeBinomial = boost::math::negative_binomial_distribution<double, MathPolicy>;
using Poisson = boost::math::poisson_distribution<double, MathPolicy>;

bool probability_parameter(double p) { return p >= 0 && p <= 1; }

}  // namespace

double binomial_pmf(double n, double p, double k) {
  // A negative n needs no test of its own, since no k then satisfies 0 ≤ k ≤ n. The negated form
  // also turns NaN away, because comparisons with NaN are false.
  if (!probability_parameter(p) || !(k >= 0 && k <= n)) return NAN;
  return boost::math::pdf(Binomial(n, p), k);
}

double binomial_cdf(double n, double p, double k) {
  if (!probability_parameter(p) || !(k >= 0 && k <= n)) return NAN;
  if (k == n) return 1;
  return boost::math::cdf(Binomial(n, p), k);
}

double binomial_range(double n, double p, double lo, double hi) {
  if (!probability_parameter(p) || !(lo >= 0 && lo <= hi && hi <= n)) return NAN;
  if (lo == hi) return binomial_pmf(n, p, lo);
  if (lo == 0) return binomial_cdf(n, p, hi);
  // The upper tail from its complement: no cancellation against a cumulative sum near 1.
  if (hi == n) return boost::math::cdf(boost::math::complement(Binomial(n, p), lo - 1));
  // Both ends are included, so the part taken away stops one below lo: for 2 to 4 it is P(X ≤ 4) −
  // P(X ≤ 1).
  return binomial_cdf(n, p, hi) - binomial_cdf(n, p, lo - 1);
}

double binomial_inverse(double n, double p, double alpha) {
  if (!probability_parameter(p) || !probability_parameter(alpha) || !(n >= 0)) return NAN;
  // Below n every cumulative probability is short of 1, however close its double comes.
  if (alpha == 1) return p == 0 ? 0 : n;
  // The distribution function only grows with k: halve [0, n] down to the first k that reaches
  // alpha (n itself, whose cumulative probability is 1, always does).
  double lo = 0;
  double hi = n;
  while (lo < hi) {
    // With n 10, p 0.5 and alpha 0.5 the bounds go 0 to 10, 0 to 5, 3 to 5, then 5 to 5, and the
    // answer is 5.
    const double mid = std::floor(lo + (hi - lo) / 2);
    const double cdf = binomial_cdf(n, p, mid);
    // A NaN would fail the comparison below and count as too small, ending in an ordinary-looking
    // result.
    if (std::isnan(cdf)) return NAN;
    if (cdf >= alpha) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

namespace {

constexpr double kMaxHypergeomCount = 4294967295.0;

bool hypergeom_in_support(double k, double population, double successes, double sample) {
  if (!(population >= 0 && population <= kMaxHypergeomCount)) return false;
  if (!(successes >= 0 && successes <= population && sample >= 0 && sample <= population)) return false;
  // With population 10, successes 7 and sample 6 there are only 3 failures to draw, so k runs from
  // 3 to 6.
  return k >= std::max(0.0, sample + successes - population) && k <= std::min(successes, sample);
}

// Call only after hypergeom_in_support has passed: converting a double beyond the range of
// unsigned is undefined behaviour. Boost takes the population last, unlike the callers here.
Hypergeometric hypergeometric_of(double population, double successes, double sample) {
  return Hypergeometric(static_cast<unsigned>(successes), static_cast<unsigned>(sample),
                        static_cast<unsigned>(population));
}

}  // namespace

double hypergeom_pmf(double k, double population, double successes, double sample) {
  if (!hypergeom_in_support(k, population, successes, sample)) return NAN;
  return boost::math::pdf(hypergeometric_of(population, successes, sample), static_cast<unsigned>(k));
}

double hypergeom_cdf(double k, double population, double successes, double sample) {
  if (!hypergeom_in_support(k, population, successes, sample)) return NAN;
  if (k == std::min(successes, sample)) return 1;
  return boost::math::cdf(hypergeometric_of(population, successes, sample), static_cast<unsigned>(k));
}

double poisson_pmf(double mean, double k) {
  if (!(mean >= 0) || !(k >= 0)) return NAN;
  if (mean == 0) return k == 0 ? 1 : 0;
  return boost::math::pdf(Poisson(mean), k);
}

double poisson_cdf(double mean, double k) {
  if (!(mean >= 0) || !(k >= 0)) return NAN;
  if (mean == 0) return 1;
  return boost::math::cdf(Poisson(mean), k);
}

double negbinom_pmf(double r, double p, double k) {
  if (!(r > 0) || !probability_parameter(p) || !(k >= 0)) return NAN;
  return boost::math::pdf(NegativeBinomial(r, p), k);
}

double negbinom_cdf(double r, double p, double k) {
  if (!(r > 0) || !probability_parameter(p) || !(k >= 0)) return NAN;
  return boost::math::cdf(NegativeBinomial(r, p), k);
}

double prob_range_sum(const std::vector<double>& xs, const std::vector<double>& probabilities, double lower,
                      double upper) {
  const size_t count = std::min(xs.size(), probabilities.size());
  // Adding to -0.0 leaves every value unchanged, even -0, which a start at +0 would turn into +0.
  // When nothing matches, the result is -0.
  double sum = -0.0;
  for (size_t i = 0; i < count; ++i) {
    if (lower <= xs[i] && xs[i] <= upper) sum += probabilities[i];
  }
  return sum;
}

}  // namespace vorpane
