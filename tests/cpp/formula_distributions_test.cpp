#include "formula/functions/discrete_kernels.h"
#include "formula/functions/distribution_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vorpane {
namespace {

bool same_bits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DistributionKernels, FollowTheirFixedProcedures) {
  EXPECT_NEAR(ln_gamma(0.5), 0.5723649, 1e-7);
  EXPECT_NEAR(ln_gamma(10), 12.8018275, 1e-7);
  EXPECT_NEAR(ln_gamma(-1.5), 0.8600470, 1e-7);
  EXPECT_TRUE(std::isnan(ln_gamma(-0.5)));
  EXPECT_EQ(ln_gamma(0), INFINITY);
  EXPECT_GT(ln_gamma(1), 6e-10);  // three correction terms only: not exactly 0
  EXPECT_LT(ln_gamma(1), 8e-10);

  EXPECT_EQ(normal_cdf(0, 0, 1), 0.5);
  EXPECT_NEAR(normal_cdf(1.96, 0, 1), 0.9750022, 1e-7);
  EXPECT_TRUE(std::isnan(std_normal_inverse(0)));
  EXPECT_TRUE(std::isnan(std_normal_inverse(1)));
  EXPECT_NEAR(std_normal_inverse(0.025), -1.9599628, 1e-7);
  EXPECT_NEAR(std_normal_inverse(0.025), -std_normal_inverse(0.975), 1e-9);
  EXPECT_NEAR(std_normal_inverse(0.5), 0, 2e-9);

  EXPECT_EQ(gamma_density(0, 0.5, 1), INFINITY);
  EXPECT_NEAR(gamma_density(0, 1, 2), 0.5, 1e-9);
  EXPECT_TRUE(std::isnan(gamma_density(-1, 1, 1)));

  EXPECT_EQ(regularized_incomplete_beta(0, 2, 3), 0);
  EXPECT_EQ(regularized_incomplete_beta(1, 2, 3), 1);
  EXPECT_NEAR(regularized_incomplete_beta(0.5, 3.5, 3.5), 0.5, 1e-9);
  EXPECT_EQ(regularized_lower_gamma(2, 0), 0);
  EXPECT_EQ(regularized_lower_gamma(0, 2), 0);
  EXPECT_EQ(regularized_lower_gamma(2, 50), 1);
  EXPECT_NEAR(student_t_dist(0, 7, true), 0.5, 1e-12);
  EXPECT_NEAR(student_t_dist(0, 1, false), 1 / M_PI, 1e-9);

  const double two_to_minus_101 = std::ldexp(1.0, -101);
  EXPECT_EQ(chi_square_inverse_bisect(0, 3, false), two_to_minus_101);
  EXPECT_EQ(f_inverse_bisect(1, 2, 3, true), two_to_minus_101);
  EXPECT_EQ(gamma_inverse_bisect(0.5, 0, 1), two_to_minus_101);
  EXPECT_LE(chi_square_inverse_bisect(1 - 1e-16, 1e6, false), std::ldexp(1.0, 40));
  EXPECT_EQ(student_t_inverse_bisect(0, 3, false), -1'000'000);
}

TEST(DiscreteKernels, CoefficientsTermsAndTableSums) {
  EXPECT_EQ(binomial_coefficient(5, 2), 10);
  EXPECT_EQ(binomial_coefficient(5, 0), 1);
  EXPECT_EQ(binomial_coefficient(5, 5), 1);
  EXPECT_EQ(binomial_coefficient(5, 6), 0);
  EXPECT_EQ(binomial_coefficient(5, -1), 0);
  EXPECT_EQ(binomial_coefficient(10, 3), 120);
  EXPECT_EQ(binomial_pmf(10, 0.5, 5), 0.24609375);
  EXPECT_EQ(binomial_pmf(3, 0, 0), 1);
  EXPECT_EQ(binomial_pmf(3, 0, 1), 0);
  EXPECT_NEAR(binomial_pmf_range_sum(0, 10, 10, 0.3), 1, 1e-15);
  EXPECT_TRUE(same_bits(binomial_pmf_range_sum(3, 2, 10, 0.3), -0.0));
  EXPECT_EQ(hypergeom_pmf(1, 10, 4, 3), 0.5);
  EXPECT_EQ(poisson_pmf_range_sum(2, 0, 0), std::exp(-2.0));
  EXPECT_NEAR(poisson_pmf_range_sum(2, 0, 1), 3 * std::exp(-2.0), 1e-16);
  EXPECT_EQ(negbinom_pmf(1, 0.5, 2), 0.125);
  EXPECT_NEAR(prob_range_sum({1, 2, 3}, {0.2, 0.3, 0.5}, 2, 3), 0.8, 1e-15);
  EXPECT_NEAR(prob_range_sum({1, 2, 3}, {0.2, 0.3}, 1, 3), 0.5, 1e-15);
}

// The range sums as the plain loops: every term's coefficient or factorial built anew, every term
// added. The kernels' early stops must give the same bits.
double plain_coefficient(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0;
  const int64_t m = std::min(k, n - k);
  if (m <= 0) return 1;
  double c = 1;
  for (int64_t i = 1; i <= m - 1; ++i) c = static_cast<double>(n - m + i) * c / static_cast<double>(i);
  return static_cast<double>(n) * c / static_cast<double>(m);
}
double plain_power(double base, int64_t count) {
  return std::pow(base, static_cast<double>(static_cast<int32_t>(count)));
}
double plain_binomial_sum(int64_t lo, int64_t hi, int64_t n, double p) {
  double sum = -0.0;
  for (int64_t k = lo; k <= hi; ++k) sum += plain_power(1 - p, n - k) * (plain_power(p, k) * plain_coefficient(n, k));
  return sum;
}
double plain_hypergeom_sum(int64_t lo, int64_t hi, int64_t big_n, int64_t big_k, int64_t n) {
  double sum = -0.0;
  for (int64_t k = lo; k <= hi; ++k) {
    sum += (plain_coefficient(big_k, k) * plain_coefficient(big_n - big_k, n - k)) / plain_coefficient(big_n, n);
  }
  return sum;
}
double plain_poisson_sum(double mean, int64_t lo, int64_t hi) {
  double sum = -0.0;
  for (int64_t k = lo; k <= hi; ++k) {
    double factorial = 1;
    for (int64_t j = 2; j <= k; ++j) factorial *= static_cast<double>(j);
    sum += (plain_power(mean, k) * std::exp(-mean)) / factorial;
  }
  return sum;
}

double plain_negbinom_sum(int64_t r, double p, int64_t lo, int64_t hi) {
  double sum = -0.0;
  for (int64_t k = lo; k <= hi; ++k) {
    const double coefficient = (k >= 0 && r >= 1) ? plain_coefficient(k + r - 1, k) : 0.0;
    sum += plain_power(1 - p, k) * (plain_power(p, r) * coefficient);
  }
  return sum;
}

TEST(DiscreteKernels, EarlyStopsGiveTheFullLoopsBits) {
  for (int64_t n : {0, 1, 7, 60, 1029, 1100, 3000}) {
    for (double p : {0.0, 1e-9, 0.01, 0.3, 0.5, 0.999, 1.0}) {
      for (int64_t k : {int64_t{0}, n / 3, n / 2, n}) {
        EXPECT_TRUE(same_bits(binomial_pmf_range_sum(0, k, n, p), plain_binomial_sum(0, k, n, p)))
            << n << " " << p << " " << k;
      }
    }
  }
  for (int64_t big_n : {10, 200, 3000}) {
    for (int64_t big_k : {big_n / 4, big_n / 2}) {
      for (int64_t n : {big_n / 3, big_n / 2}) {
        const int64_t lo = std::max<int64_t>(0, n + big_k - big_n);
        const int64_t hi = std::min(big_k, n);
        EXPECT_TRUE(same_bits(hypergeom_pmf_range_sum(lo, hi, big_n, big_k, n),
                              plain_hypergeom_sum(lo, hi, big_n, big_k, n)))
            << big_n << " " << big_k << " " << n;
      }
    }
  }
  for (double mean : {0.5, 1.0, 2.0, 3.9, 10.0, 700.0, 800.0}) {
    for (int64_t hi : {0, 5, 170, 171, 172, 400, 2000}) {
      EXPECT_TRUE(same_bits(poisson_pmf_range_sum(mean, 0, hi), plain_poisson_sum(mean, 0, hi))) << mean << " " << hi;
      EXPECT_TRUE(same_bits(poisson_pmf_range_sum(mean, hi, hi), plain_poisson_sum(mean, hi, hi))) << mean << " " << hi;
    }
  }
  // The negative binomial stops once a power is exactly 0 (p^r at once, or (1 - p)^k later): the
  // rest is 0 until the coefficient overflows and NaN after. r = 1000, p = 0.5 overflows the
  // coefficient before 0.5^k reaches 0; r = 1100, p = 0.999 has p^r > 0 and (1 - p)^k = 0 early.
  for (int64_t r : {1, 3, 40, 1000, 1100, 3000}) {
    for (double p : {0.0, 1e-9, 0.01, 0.5, 0.999, 1.0}) {
      for (int64_t hi : {0, 1, 2, 107, 1074, 1075, 1200, 3000}) {
        EXPECT_TRUE(same_bits(negbinom_pmf_range_sum(r, p, 0, hi), plain_negbinom_sum(r, p, 0, hi)))
            << r << " " << p << " " << hi;
      }
    }
  }
  EXPECT_TRUE(same_bits(negbinom_pmf_range_sum(3, 0.5, 3, 2), -0.0));
}

}  // namespace
}  // namespace vorpane
