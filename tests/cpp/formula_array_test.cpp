// The dynamic-array functions below the module: the per-thread generator of RANDARRAY, FILTER's
// include routines, result sizes against the inferred shapes, data whose inferred shape promises
// more values than it holds, and UNIQUE's bucketed row comparison.
#include "formula/functions/array.h"
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "formula/result_shapes.h"
#include "formula_test_util.h"
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vorpane {
namespace {

uint64_t xorshift(uint64_t x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

double unit_of(uint64_t state) { return static_cast<double>(state >> 11) * 0x1p-53; }

// Fixes the calling thread's generator for one test and restores it after.
class FixedGenerator : public ::testing::Test {
 protected:
  void TearDown() override { exchange_thread_random_state(previous_); }
  uint64_t previous_ = exchange_thread_random_state(0);
};

TEST_F(FixedGenerator, SeedsFromTheClockAndStepsBeforeTheFirstDraw) {
  using std::chrono::system_clock;
  const auto at = [](int64_t nanos) { return system_clock::time_point(std::chrono::nanoseconds(nanos)); };
  EXPECT_EQ(thread_random_seed(at(0)), 0x9E3779B97F4A7C15ULL);
  EXPECT_EQ(thread_random_seed(at(2'000'000'007)), ((2 * 0x5851F42D4C957F2DULL) ^ 7) ^ 0x9E3779B97F4A7C15ULL);
  EXPECT_EQ(thread_random_seed(at(-1)), 0xDEADBEEFCAFE1234ULL);

  exchange_thread_random_state(12345);
  const double first = thread_random_unit();
  EXPECT_EQ(first, unit_of(xorshift(12345)));
  const double second = thread_random_unit();
  EXPECT_EQ(second, unit_of(xorshift(xorshift(12345))));
  exchange_thread_random_state(12345);  // the same state gives the same sequence
  EXPECT_EQ(thread_random_unit(), first);
  EXPECT_EQ(thread_random_unit(), second);

  exchange_thread_random_state(0);  // unseeded: the clock seeds it on the next draw
  const double unit = thread_random_unit();
  EXPECT_TRUE(unit >= 0 && unit < 1);
  EXPECT_NE(exchange_thread_random_state(0), 0u);
}

TEST_F(FixedGenerator, RandarrayDrawsRowMajorFromTheThreadGenerator) {
  const SheetCells cells;
  uint64_t s = 99;
  std::vector<double> units;
  for (int i = 0; i < 4; ++i) units.push_back(unit_of(s = xorshift(s)));
  exchange_thread_random_state(99);
  EXPECT_EQ(eval_text("=RANDARRAY(2, 2)", cells),
            "Array([" + value_debug_text(Value::number(units[0])) + ", " + value_debug_text(Value::number(units[1])) +
                ", " + value_debug_text(Value::number(units[2])) + ", " + value_debug_text(Value::number(units[3])) +
                "])");
  exchange_thread_random_state(99);
  const auto die = [&](double u) { return std::to_string(static_cast<int64_t>(10 + u * 91)); };
  EXPECT_EQ(eval_text("=RANDARRAY(1, 2, 10, 100, TRUE)", cells),
            "Array([Integer(" + die(units[0]) + "), Integer(" + die(units[1]) + ")])");
  // Arguments are read first: a failing one draws nothing.
  exchange_thread_random_state(99);
  EXPECT_EQ(eval_text("=RANDARRAY(2, 2, 1, 0)", cells), "Error(Value)");
  EXPECT_EQ(exchange_thread_random_state(0), 99u);
}

TEST(ArrayInclude, ComparesValuesWithAnOperator) {
  const Value one = Value::integer(1);
  const Value text_one = Value::str("1");
  const Value na = Value::error(ErrorCode::NA);
  const Value x = Value::str("x");
  using Op = FormulaBinaryOp;
  struct Case {
    Op op;
    Value left;
    Value right;
    bool expected;
  };
  const Case cases[] = {
      {Op::Eq, Value::str("A"), Value::str("a"), true}, {Op::Eq, na, na, false}, {Op::Ne, na, na, false},
      {Op::Eq, Value(), Value::integer(0), true},       {Op::Lt, Value(), one, true},
      {Op::Gt, text_one, Value::number(0.5), true},     {Op::Gt, x, one, true},
      {Op::Lt, one, x, true},                           {Op::Ge, na, one, false},
      {Op::Le, Value::number(NAN), one, false},         {Op::Sub, x, one, false},
      {Op::Sub, Value::integer(3), one, true},          {Op::Sub, one, one, false},
      {Op::Concat, Value(), one, false},                {Op::Div, Value::integer(0), one, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_values_with_operator(c.op, c.left, c.right), c.expected)
        << value_debug_text(c.left) << " op " << static_cast<int>(c.op) << " " << value_debug_text(c.right);
  }
}

TEST(ArrayInclude, AnEmptyMaskBesideASingleFlagStaysEmpty) {
  SheetCells cells;
  cells.set_value(1, 1, Value::array({}));  // A1 holds an array without elements
  cells.set_value(1, 2, Value::integer(5));
  const auto mask = [&](const char* text) { return filter_include_mask(*formula_parse_expr(text), cells); };
  EXPECT_EQ(mask("A1*TRUE")->size(), 0u);
  EXPECT_EQ(mask("TRUE+A1")->size(), 0u);
  EXPECT_EQ(mask("A1")->size(), 0u);
  EXPECT_EQ(*mask("B1>2"), (std::vector<uint8_t>{1}));
  EXPECT_EQ(mask("A1*SEQUENCE(2)").error(), "composite FILTER conditions must have equal length");
  EXPECT_EQ(eval_text("=FILTER(SEQUENCE(3), A1*TRUE)", cells), "Error(Value)");  // 3 rows, 0 flags
  EXPECT_EQ(eval_text("=FILTER(B1, A1+TRUE, \"none\")", cells), "Error(Value)");
}

// An argument that yields no values at all (a cell holding an array without elements): an empty
// result is #CALC!.
TEST(ArrayShapes, AnArgumentWithoutValues) {
  SheetCells cells;
  cells.set_value(1, 1, Value::array({}));
  const std::pair<const char*, const char*> cases[] = {
      {"=SORT(A1)", "Error(Calc)"},
      {"=UNIQUE(A1)", "Error(Calc)"},
      {"=WRAPCOLS(A1, 1000000000000000)", "Empty"},  // no lines, however long a line would be
      {"=WRAPROWS(A1, 2)", "Empty"},
      {"=TAKE(A1, 1)", "Error(Calc)"},
      {"=EXPAND(A1, 1, 2)", "Array([Error(NA), Error(NA)])"},
      {"=TRANSPOSE(A1)", "Error(Value)"},
      {"=TRIMRANGE(A1)", "Empty"},
      {"=HSTACK(A1, 1)", "Integer(1)"},
      {"=FILTER(A1, TRUE)", "Error(Calc)"},
      {"=CHOOSECOLS(A1, 1)", "Error(Value)"},
      {"=SINGLE(A1)", "Error(Value)"},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(eval_text(formula, cells), expected) << formula;
}

// What the functions the shape inference knows return agrees with the shape it infers for them.
TEST(ArrayShapes, ResultsFillTheirInferredShapes) {
  SheetCells cells;
  for (uint32_t r = 1; r <= 4; ++r) {
    for (uint32_t c = 1; c <= 3; ++c) cells.set_value(r, c, Value::integer(r * 10 + c));
  }
  for (const char* text : {"HSTACK(A1:A3, B1:C2)", "HSTACK(A1, B1:C4, SEQUENCE(1, 5))", "VSTACK(A1:B1, A2:C4)",
                           "VSTACK(SEQUENCE(2, 3), A1)", "SEQUENCE(3, 4)", "RANDARRAY(2, 5)", "TRANSPOSE(A1:C2)",
                           "TRANSPOSE(SEQUENCE(2, 3))", "HSTACK(VSTACK(A1:B2, C1), TRANSPOSE(A1:C1))"}) {
    const FormulaExpr expr = *formula_parse_expr(text);
    auto v = eval_formula_expr(expr, cells);
    ASSERT_TRUE(v) << text << ": " << v.error();
    ASSERT_TRUE(v->is_array()) << text;
    const size_t n = v->as_array().size();
    const Shape shape = formula_expr_shape(expr, cells, n);
    EXPECT_EQ(shape.rows * shape.cols, n) << text;
  }
}

// A cell holding an array without elements drops out of its range's flattened values, so the range
// promises more values than it yields: no path reads past them.
TEST(ArrayShapes, ShortDataIsNeverReadPastItsValues) {
  SheetCells cells;
  cells.set_value(1, 1, Value::array({}));
  cells.set_value(1, 2, Value::integer(2));
  cells.set_value(2, 1, Value::integer(3));
  cells.set_value(2, 2, Value::integer(4));
  cells.set_value(1, 3, Value::array({Value::integer(7), Value::integer(8)}));
  const std::pair<const char*, const char*> cases[] = {
      {"=SORT(A1:B2)", "Error(Value)"},
      {"=SORT(A1:B2, 1, 1, TRUE)", "Error(Value)"},
      {"=SORTBY(A1:B2, D1:D2)", "Error(Value)"},
      {"=SORTBY(D1:E2, A1:A2)", "Error(Value)"},
      {"=UNIQUE(A1:B2)", "Error(Value)"},
      {"=VSTACK(A1:B2)", "Error(Value)"},
      {"=HSTACK(A1:B2)", "Array([Integer(2), Integer(3), Error(NA), Error(NA)])"},
      // More values than the shape (C1's elements flattened in): what lies beyond it is not used.
      {"=SORT(B1:C2, 1, -1)", "Array([Integer(8), Integer(4), Integer(2), Integer(7)])"},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(eval_text(formula, cells), expected) << formula;
}

// UNIQUE over rows compares each row with every distinct row found before it, in that order;
// bucketing must not change which rows stay, even where equality is not transitive.
TEST(ArrayUnique, RowsKeepTheirFirstEqualInOrder) {
  SheetCells cells;
  // Beyond 2^53 two Integers that differ can both equal one Float.
  const int64_t big = int64_t{1} << 53;
  const Value rows[][2] = {
      {Value::integer(big + 1), Value::str("a")}, {Value::integer(big), Value::str("A")},
      {Value::number(static_cast<double>(big)), Value::str("a")},
      {Value::null(), Value::str("a")},           {Value::null(), Value::str("a")},
      {Value::integer(big), Value::str("a")},     {Value(), Value::str("")},
      {Value(), Value::str("")},
  };
  for (uint32_t r = 0; r < std::size(rows); ++r) {
    cells.set_value(r + 1, 1, rows[r][0]);
    cells.set_value(r + 1, 2, rows[r][1]);
  }
  EXPECT_EQ(eval_text("=UNIQUE(A1:B8)", cells),
            "Array([Integer(9007199254740993), Str(\"a\"), Integer(9007199254740992), Str(\"A\"), Null, Str(\"a\"), "
            "Null, Str(\"a\"), Empty, Str(\"\")])");
  EXPECT_EQ(eval_text("=UNIQUE(A1:B8, , TRUE)", cells), "Array([Null, Str(\"a\"), Null, Str(\"a\")])");
}

// Which one-cell formulas compute on arrays inside: those a plain formula reader would evaluate
// with one cell of each range instead.
TEST(ArrayEvaluation, OperatorsAndElementFunctionsOverRanges) {
  const std::pair<const char*, bool> cases[] = {
      {"SUM(A1:A3*B1:B3)", true},  {"SUM(ABS(A1:A3))", true},     {"MAX(IF(A1:A3>1,B1:B3))", true},
      {"-A1:A3", true},            {"SUM(SEQUENCE(3)*2)", true},  {"SUM(A1:A3)", false},
      {"A1+1", false},             {"ROWS(A1:A3)*2", false},      {"VLOOKUP(1,A1:B3,2,FALSE)+1", false},
      {"SUM(A1:A1*2)", false},     {"COUNTIF(A1:A3,\">1\")", false},
  };
  for (const auto& [text, computes] : cases) {
    auto parsed = formula_parse_expr(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(formula_computes_on_arrays(*parsed), computes) << text;
  }
}

}  // namespace
}  // namespace vorpane
