/*
 * Checks the numeric kernels behind the statistical functions by calling them directly with plain
 * doubles. Known values are held to a relative error of 1e-14, and results that have an exact
 * answer are compared with plain equality. Bad parameters, poles and overflows must come back as
 * NaN or infinity, so a caller has to test the result before using it. The last test covers sums
 * over a range of outcomes.
 */
#include "formula/functions/discrete_kernels.h"
#include "formula/functions/distribution_kernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorpane {
namespace {

// Within 1e-14 relative of the exact value.
void expect_exact(double got, double exact) { EXPECT_LE(std::fabs(got - exact), 1e-14 * std::fabs(exact)) << got; }

TEST(DistributionKernels, FullPrecisionAtKnownPoints) {
  expect_exact(erf_value(1), 0.84270079294971487);
  // One minus erf(5) would keep only about four correct digits, because the tail is near 1e-12 and
  // doubles just below 1 are about 1e-16 apart. This bound needs the tail itself to be accurate.
  expect_exact(erfc_value(5), 1.5374597944280349e-12);
  expect_exact(ln_gamma(0.5), 0.57236494292470009);
  expect_exact(gamma_value(-0.75), -4.8341465442958777);
  EXPECT_EQ(ln_gamma(1), 0);
  expect_exact(std_normal_cdf(1), 0.84134474606854295);
  expect_exact(std_normal_inverse(0.975), 1.9599639845400539);
  expect_exact(gamma_cdf(10.00001131, 9, 2), 0.06809400386978732);
  expect_exact(gamma_inverse_upper(0.05, 0.5, 2), 3.8414588206941259);
  // By hand: 1 - (0.7^6 + 6 * 0.3 * 0.7^5) = 1 - 0.420175 = 0.579825.
  expect_exact(beta_cdf(0.3, 2, 5), 0.579825);
  expect_exact(student_t_cdf(60, 1), 0.99469532636737673);
  expect_exact(f_cdf_upper(15.2068649, 6, 4), 0.0099999999524646018);
  // The arguments are trials, probability, successes: 848 of the 1024 outcomes have at most 6
  // successes, and 848 / 1024 = 0.828125.
  expect_exact(binomial_cdf(10, 0.5, 6), 0.828125);
  expect_exact(poisson_cdf(5, 2), 0.12465201948308114);
  // The population of 20 comes second: 8 * C(12,3) / C(20,4) = 1760 / 4845.
  expect_exact(hypergeom_pmf(1, 20, 8, 4), 0.36326109391124871);
  expect_exact(negbinom_pmf(5, 0.25, 10), 0.05504866037517786);
}

TEST(DistributionKernels, ExactWhereTheValueIsExact) {
  EXPECT_EQ(std_normal_inverse(0.5), 0);
  // Needed beside the equality check, because -0.0 == 0 is true.
  EXPECT_FALSE(std::signbit(std_normal_inverse(0.5)));
  EXPECT_EQ(std_normal_cdf(0), 0.5);
  EXPECT_EQ(gamma_value(5), 24);
  EXPECT_EQ(gamma_inverse(0, 1.5, 2), 0);
  EXPECT_EQ(student_t_inverse(0.5, 3), 0);
  // The smallest count whose cumulative probability reaches the target: 3 gives 42/64 = 0.656, 4
  // gives 57/64 = 0.891, so 0.75 yields 4.
  EXPECT_EQ(binomial_inverse(6, 0.5, 0.75), 4);
  EXPECT_EQ(binomial_inverse(10, 0.5, 1), 10);
  EXPECT_EQ(binomial_inverse(10, 0.5, 0), 0);
}

// Outside a kernel's domain, at a pole or past an overflow the answer is a value, never an
// exception: NaN or an infinity, which the worksheet functions turn into #NUM!.
TEST(DistributionKernels, ErrorsComeBackAsValues) {
  EXPECT_TRUE(std::isnan(std_normal_inverse(0)));
  EXPECT_TRUE(std::isnan(std_normal_inverse(1)));
  EXPECT_FALSE(std::isfinite(gamma_value(0)));
  EXPECT_FALSE(std::isfinite(gamma_value(-2)));
  // Gamma of 172 is 171!, about 1.2e309, which is above the largest double.
  EXPECT_FALSE(std::isfinite(gamma_value(172)));
  EXPECT_FALSE(std::isfinite(ln_gamma(0)));
  EXPECT_FALSE(std::isfinite(gamma_inverse(1, 2, 1)));
  EXPECT_FALSE(std::isfinite(f_inverse_upper(0, 2, 3)));
  EXPECT_FALSE(std::isfinite(gamma_density(0, 0.5, 1)));
  EXPECT_TRUE(std::isnan(gamma_cdf(1, -1, 1)));
  EXPECT_TRUE(std::isnan(beta_cdf(0.5, 0, 1)));
  EXPECT_TRUE(std::isnan(student_t_cdf(1, 0)));
  EXPECT_TRUE(std::isnan(f_cdf(1, 0, 2)));
  EXPECT_TRUE(std::isnan(binomial_pmf(10, 1.5, 2)));
  // Five successes cannot come from four draws, and the answer is NaN and not a probability of 0.
  EXPECT_TRUE(std::isnan(hypergeom_pmf(5, 20, 8, 4)));
  EXPECT_TRUE(std::isnan(poisson_pmf(-1, 2)));
  EXPECT_TRUE(std::isnan(negbinom_pmf(0, 0.5, 2)));
}

TEST(DiscreteKernels, RangesAndTableSums) {
  EXPECT_EQ(binomial_range(10, 0.5, 3, 3), binomial_pmf(10, 0.5, 3));
  expect_exact(binomial_range(60, 0.75, 45, 50), 0.5236297934718872);
  // The complement of at most 3 successes, which is 176 / 1024 = 0.171875.
  expect_exact(binomial_range(10, 0.5, 4, 10), 1 - 0.171875);
  EXPECT_EQ(poisson_pmf(0, 0), 1);
  EXPECT_EQ(poisson_cdf(0, 3), 1);
  EXPECT_NEAR(prob_range_sum({1, 2, 3}, {0.2, 0.3, 0.5}, 2, 3), 0.8, 1e-15);
  // The third value has no matching probability and adds nothing, so the sum is 0.2 + 0.3.
  EXPECT_NEAR(prob_range_sum({1, 2, 3}, {0.2, 0.3}, 1, 3), 0.5, 1e-15);
}

}  // namespace
}  // namespace vorpane
