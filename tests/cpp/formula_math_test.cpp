// RAND and RANDBETWEEN with the wall clock fixed: the values follow from the clock's sub-second
// nanoseconds alone.
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "formula/functions/math_random.h"
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vorpane {
namespace {

int64_t g_clock_nanos = 0;  // nanoseconds since 1970 that the fixed clock reads

std::chrono::system_clock::time_point fixed_clock() {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(g_clock_nanos)));
}

class FixedRandomClock : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = set_random_wall_clock(fixed_clock); }
  void TearDown() override { set_random_wall_clock(previous_); }

  static std::string eval(const char* formula) {
    const SheetCells cells;
    auto expr = formula_parse_expr(formula);
    if (!expr) return "parse: " + expr.error();
    auto v = eval_formula_expr(*expr, cells);
    return v ? value_debug_text(*v) : "message: " + v.error();
  }

 private:
  RandomWallClock previous_ = nullptr;
};

constexpr int64_t kSecond = 1'000'000'000;

TEST_F(FixedRandomClock, WholeSecondsAndTimesBefore1970GiveTheFixedUnit) {
  for (int64_t nanos : {int64_t{1'700'000'000} * kSecond, int64_t{0}, -kSecond / 2, int64_t{-86400} * kSecond}) {
    g_clock_nanos = nanos;
    EXPECT_EQ(eval("=RAND()"), "Float(0.07820865487829387)") << nanos;
    EXPECT_EQ(eval("=RANDBETWEEN(1, 10)"), "Integer(1)") << nanos;
  }
  EXPECT_EQ(eval("=RANDBETWEEN(2, 1)"), "Error(Num)");
}

TEST_F(FixedRandomClock, OnlyTheSubSecondPartCounts) {
  g_clock_nanos = 5 * kSecond + 817'822'394;  // the sub-second value with the largest unit
  const std::string unit = eval("=RAND()");
  EXPECT_EQ(unit, "Float(0.999999999866865)");
  g_clock_nanos = 123 * kSecond + 817'822'394;
  EXPECT_EQ(eval("=RAND()"), unit);
}

TEST_F(FixedRandomClock, SpansAsWideAsTheWhole64BitRangeStayWithinTheirBounds) {
  constexpr const char* kWidest = "=RANDBETWEEN(-9223372036854775808, 9223372036854775807)";
  g_clock_nanos = 817'822'394;  // largest unit: bottom + 2^64 * unit, just below the top
  EXPECT_EQ(eval(kWidest), "Integer(9223372034398869504)");
  EXPECT_EQ(eval("=RANDBETWEEN(1, 10)"), "Integer(10)");
  EXPECT_EQ(eval("=RANDBETWEEN(-3.9, -1.9)"), "Integer(-1)");
  g_clock_nanos = 507'014'769;  // smallest unit: just above the bottom
  EXPECT_EQ(eval(kWidest), "Integer(-9223372032125569024)");
  EXPECT_EQ(eval("=RANDBETWEEN(1, 10)"), "Integer(1)");
}

}  // namespace
}  // namespace vorpane
