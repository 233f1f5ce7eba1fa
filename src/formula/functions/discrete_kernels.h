// Probability-mass and distribution functions of the counting distributions at full double
// precision (Boost.Math underneath), and PROB's table sum. Counts are whole doubles the worksheet
// functions have truncated and checked; nothing fails: a value that cannot be computed is NaN.
#pragma once

#include <vector>

namespace vorpane {

// k successes in n trials of probability p: P(X = k), P(X ≤ k), P(lo ≤ X ≤ hi), and the least k
// with P(X ≤ k) ≥ alpha.
double binomial_pmf(double n, double p, double k);
double binomial_cdf(double n, double p, double k);
double binomial_range(double n, double p, double lo, double hi);
double binomial_inverse(double n, double p, double alpha);

// k successes in a sample of n from a population of N holding K successes (counts below 2^32).
double hypergeom_pmf(double k, double population, double successes, double sample);
double hypergeom_cdf(double k, double population, double successes, double sample);

// k events of a Poisson distribution with that mean (mean 0 puts all the mass at 0).
double poisson_pmf(double mean, double k);
double poisson_cdf(double mean, double k);

// k failures before the r-th success of probability p.
double negbinom_pmf(double r, double p, double k);
double negbinom_cdf(double r, double p, double k);

// The probabilities whose paired x lies in [lower, upper], added in list order from -0; pairs by
// position up to the shorter list.
double prob_range_sum(const std::vector<double>& xs, const std::vector<double>& probabilities, double lower,
                      double upper);

}  // namespace vorpane
