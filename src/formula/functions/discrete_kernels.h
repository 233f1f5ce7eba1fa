// Probability-mass routines of the counting distributions and PROB's table sum. Counts are 64-bit
// integers, probabilities doubles; nothing is checked (the worksheet functions validate first) and
// nothing fails. Every power takes its count as a 32-bit integer, as the functions built on these
// routines expect, so callers refuse counts above 2,147,483,647.
//
// The range sums add their terms in increasing order from -0 (an empty range gives -0) and compute
// each term exactly as the single-point routine does, but stop as soon as the later terms can no
// longer change the sum: a NaN sum stays NaN, and a term whose factorial or coefficient has
// overflowed while its numerator cannot is 0. That keeps every result bit-identical to the full
// loop while a count in the billions costs a few hundred terms.
#pragma once

#include <cstdint>
#include <vector>

namespace vorpane {

// C(n, k) in doubles: 0 outside 0 <= k <= n; with m = min(k, n - k), c = (n - m + i)·c / i for
// i = 1 ... m - 1 (multiplied first, then divided), and n·c / m at the end (1 when m <= 0).
double binomial_coefficient(int64_t n, int64_t k);

// (1 - p)^(n - k) · (p^k · C(n, k)).
double binomial_pmf(int64_t n, double p, int64_t k);
double binomial_pmf_range_sum(int64_t lo, int64_t hi, int64_t n, double p);

// (C(K, k) · C(N - K, n - k)) / C(N, n): k successes in a sample of n from a population of N
// holding K successes.
double hypergeom_pmf(int64_t k, int64_t population, int64_t successes, int64_t sample);
double hypergeom_pmf_range_sum(int64_t lo, int64_t hi, int64_t population, int64_t successes, int64_t sample);

// The sum over k = lo ... hi of (mean^k · e^-mean) / k!, k! the running product 1·2·…·k.
double poisson_pmf_range_sum(double mean, int64_t lo, int64_t hi);

// (1 - p)^k · (p^r · C(k + r - 1, k)), the coefficient 0 unless k >= 0 and r >= 1.
double negbinom_pmf(int64_t r, double p, int64_t k);
double negbinom_pmf_range_sum(int64_t r, double p, int64_t lo, int64_t hi);

// The probabilities whose paired x lies in [lower, upper], added in list order from -0; pairs by
// position up to the shorter list.
double prob_range_sum(const std::vector<double>& xs, const std::vector<double>& probabilities, double lower,
                      double upper);

}  // namespace vorpane
