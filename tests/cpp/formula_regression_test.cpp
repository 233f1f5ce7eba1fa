#include "formula/functions/forecast_ets.h"
#include "formula/functions/regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vorpane {
namespace {

using Vec = std::vector<double>;

double number(const Value& v) { return v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_float(); }

TEST(LinearSystem, PivotFloorAndNumErrors) {
  auto accepted = solve_linear_system({1e-12}, {1}, 1);
  ASSERT_TRUE(accepted);
  EXPECT_EQ((*accepted)[0], 1e12);
  // A singular system or a result past the doubles fails as #NUM!, the error the call gives.
  EXPECT_EQ(solve_linear_system({9.9e-13}, {1}, 1).error(), "#NUM!");
  EXPECT_EQ(solve_linear_system({NAN}, {1}, 1).error(), "#NUM!");
  // Two identical columns: the second pivot is 0, never a zero coefficient.
  EXPECT_EQ(solve_linear_system({1, 1, 1, 1}, {2, 2}, 2).error(), "#NUM!");
  EXPECT_EQ(solve_linear_system({1e-6}, {1e303}, 1).error(), "#NUM!");
  // Pivoting: a zero on the diagonal is swapped away.
  auto x = solve_linear_system({0, 2, 4, 1}, {4, 9}, 2);
  ASSERT_TRUE(x);
  EXPECT_DOUBLE_EQ((*x)[0], 1.75);
  EXPECT_DOUBLE_EQ((*x)[1], 2);
}

TEST(LinearSystem, ManyRightHandSidesMatchSeparateSolvesBitForBit) {
  const size_t p = 4;
  const Vec a = {4.1, 1.3, -2.2, 0.7, 1.3, 5.9, 0.4, -1.1, -2.2, 0.4, 6.3, 2.9, 0.7, -1.1, 2.9, 3.8};
  Vec units(p * p, 0.0);
  for (size_t q = 0; q < p; ++q) units[q * p + q] = 1;
  auto all = solve_linear_system(a, units, p, p);
  ASSERT_TRUE(all);
  for (size_t q = 0; q < p; ++q) {
    Vec e(p, 0.0);
    e[q] = 1;
    auto one = solve_linear_system(a, e, p);
    ASSERT_TRUE(one);
    for (size_t r = 0; r < p; ++r) {
      const double got = (*all)[r * p + q];
      EXPECT_EQ(std::memcmp(&got, &(*one)[r], sizeof got), 0) << q << "," << r;
    }
  }
}

TEST(Regression, SlopeDifferencesAndFits) {
  EXPECT_EQ(regression_slope(Vec{2, 4, 6}, Vec{1, 2, 3}).value(), 2);
  // Problems of the values fail as the error the call gives: no spread or too few values
  // #DIV/0!, lists of unequal length #N/A.
  EXPECT_EQ(regression_slope(Vec{1, 2}, Vec{5, 5}).error(), "#DIV/0!");
  EXPECT_EQ(regression_slope(Vec{1}, Vec{1}).error(), "#DIV/0!");
  EXPECT_EQ(regression_slope(Vec{1, 2}, Vec{1}).error(), "#N/A");
  EXPECT_TRUE(std::isnan(regression_slope(Vec{1, 2}, Vec{NAN, 1}).value()));
  EXPECT_EQ(paired_differences(Vec{5, 7}, Vec{1, 2}), (Vec{4, 5}));
  EXPECT_EQ(sample_variance(Vec{1, 2, 3}), 1);
  // Fewer observations than coefficients end before any matrix is built, whatever k is.
  const Vec y = {1};
  const Vec wide(1'000'000, 1.0);
  EXPECT_EQ(trend_fit(y, wide, 1, wide.size(), true, false).error(), "#NUM!");
  EXPECT_EQ(trend_fit(Vec{1, -1}, Vec{1, 2}, 2, 1, false, true).error(), "#NUM!");
  EXPECT_EQ(linest_fit(Vec{1, 2}, Vec{1, 2, 3, 4}, 2, 2, true, false, false).error(), "#NUM!");
  EXPECT_EQ(linest_fit(Vec{1, 2, 3}, Vec{1, 2, 3, 4}, 3, 2, true, false, false).error(), "#REF!");
}

TEST(LinestFit, StatisticsBlockShapes) {
  // y = x1 + 2·x2 + 3 over orthogonal columns, so every step is exact: SSE = 0 gives an F past
  // every number, #NUM!.
  const Vec x = {1, 1, -1, 1, 1, -1, -1, -1};
  const Vec y = {6, 4, 2, 0};
  auto block = linest_fit(y, x, 4, 2, true, true, false);
  ASSERT_TRUE(block);
  const auto& v = block->as_array();
  ASSERT_EQ(v.size(), 15u);
  const char* expected[] = {"Integer(2)", "Integer(1)", "Integer(3)", "Integer(0)", "Integer(0)", "Integer(0)",
                            "Integer(1)", "Integer(0)", "Error(NA)",  "Error(Num)", "Integer(1)", "Error(NA)",
                            "Integer(20)", "Integer(0)", "Error(NA)"};
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(value_debug_text(v[i]), expected[i]) << i;
  // Without the constant each row holds k values and the #N/A fill is k − 2 wide (none for k = 2).
  auto bare = linest_fit(y, x, 4, 2, false, true, false);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->as_array().size(), 10u);
  // Every y equal with the constant: SST = 0 gives r² = 0.
  auto flat = linest_fit(Vec{3, 3, 3, 3}, Vec{1, 0, 0, 1, 1, 1, 2, 5}, 4, 2, true, true, false);
  ASSERT_TRUE(flat);
  EXPECT_EQ(value_debug_text(flat->as_array()[6]), "Integer(0)");
  EXPECT_EQ(linest_fit(Vec{4, 5, 6}, Vec{1, 0, 0, 1, 1, 1}, 3, 2, true, true, false).error(), "#NUM!");
}

TEST(EtsRoutines, SeasonsResidualsAndAccuracySums) {
  Vec pattern;
  for (int i = 0; i < 24; ++i) pattern.push_back(i % 3 + 1);
  EXPECT_EQ(detect_seasonality(pattern), 3u);
  EXPECT_EQ(detect_seasonality(Vec{5, 5, 5, 5, 5}), 1u);
  EXPECT_EQ(detect_seasonality(Vec{1, 2, 3}), 1u);
  EXPECT_EQ(detect_seasonality(Vec{10, 20, 30, 40}), 1u);

  EXPECT_EQ(ets_residuals(Vec{1, 2, 4}, 1), (Vec{1, 2}));
  EXPECT_EQ(ets_residuals(Vec{1, 2, 4}, 3), Vec{});
  const Vec line = ets_residuals(Vec{1, 2, 4}, 0);  // slope 1.5, intercept 5/6
  ASSERT_EQ(line.size(), 3u);
  EXPECT_NEAR(line[0], 1 - 5.0 / 6, 1e-12);
  EXPECT_NEAR(line[1], 2 - 14.0 / 6, 1e-12);
  EXPECT_NEAR(line[2], 4 - 23.0 / 6, 1e-12);

  EXPECT_EQ(ets_smape_sum(Vec{0}, Vec{0}, 0), 0);
  EXPECT_DOUBLE_EQ(ets_smape_sum(Vec{2}, Vec{7, 10}, 1), 4.0 / 18);
  EXPECT_TRUE(std::signbit(ets_smape_sum(Vec{}, Vec{}, 0)));
  EXPECT_EQ(ets_naive_abs_diff_sum(Vec{1, 3, 2}), 3);
  EXPECT_TRUE(std::signbit(ets_naive_abs_diff_sum(Vec{4})));

  EXPECT_FALSE(find_irregular_timeline_step(Vec{1, 2, 3, 4}, 1));
  EXPECT_TRUE(find_irregular_timeline_step(Vec{1, 2, 3.5}, 1));
  EXPECT_FALSE(find_irregular_timeline_step(Vec{0, 1 + 5e-10, 2 + 1e-9}, 1));
  EXPECT_FALSE(find_irregular_timeline_step(Vec{0, 1e6, 2e6 + 9e-4}, 1e6));
  EXPECT_TRUE(find_irregular_timeline_step(Vec{0, 1e6, 2e6 + 2e-3}, 1e6));
  EXPECT_FALSE(find_irregular_timeline_step(Vec{0, 1, 5}, NAN));
}

TEST(EtsRoutines, SeasonalityAndPointForecast) {
  const Vec v = {10, 20, 30, 40};
  const Vec t = {1, 2, 3, 4};
  EXPECT_EQ(resolve_ets_seasonality(5, true, v).error(), "#NUM!");  // longer than the values
  EXPECT_EQ(resolve_ets_seasonality(0, true, v).value(), 0u);
  EXPECT_EQ(resolve_ets_seasonality(4, false, v).value(), 1u);  // not given: detected
  EXPECT_EQ(resolve_ets_seasonality(3, true, v).value(), 3u);
  EXPECT_EQ(ets_point_forecast(5, v, t, 0).value(), 50);
  EXPECT_EQ(ets_point_forecast(6, v, t, 2).value(), 40);
  EXPECT_EQ(ets_point_forecast(4 + 1e-9, v, t, 2).value(), 40);  // m = 0: the season's last place
  // A target that is no later whole step of the timeline is #NUM!.
  EXPECT_EQ(ets_point_forecast(4, v, t, 1).error(), "#NUM!");
  EXPECT_EQ(ets_point_forecast(INFINITY, v, t, 1).error(), "#NUM!");
  // 1e308 over a step of 1e-300 is an infinite count of steps: no place in the season.
  EXPECT_EQ(ets_point_forecast(1e308, v, Vec{1e-300, 2e-300, 3e-300, 4e-300}, 2).error(), "#NUM!");
}

}  // namespace
}  // namespace vorpane
