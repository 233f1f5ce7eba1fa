#include "formula/formula_parser.h"
#include "formula/numeric_folds.h"
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vorpane {
namespace {

std::string numbers_text(const std::vector<double>& xs) {
  std::string out;
  for (double x : xs) out += (out.empty() ? "" : ",") + (std::isnan(x) ? std::string("nan") : std::to_string(x).substr(0, 4));
  return "[" + out + "]";
}

// One row per value kind: what each fold of collected values makes of it.
TEST(NumericFolds, ValueListFoldsByKind) {
  struct Case {
    Value value;
    const char* numbers_only;
    const char* values_to_numbers;  // a message is shown as "!message"
    const char* numbers_or_zero;
    const char* append_numbers_a;   // an error code is shown as "#code"
  };
  const Case cases[] = {
      {Value::integer(3), "[3.00]", "[3.00]", "[3.00]", "[3.00]"},
      {Value::number(2.5), "[2.50]", "[2.50]", "[2.50]", "[2.50]"},
      {Value::date(7), "[]", "[7.00]", "[7.00]", "[7.00]"},
      {Value::boolean(true), "[]", "[1.00]", "[1.00]", "[1.00]"},
      {Value::str("1e3"), "[]", "[1000]", "[1000]", "[1000]"},
      {Value::str(" 5"), "[]", "!Cannot convert ' 5' to a number", "[0.00]", "[0.00]"},
      {Value(), "[]", "[0.00]", "[0.00]", "[]"},
      {Value::null(), "[]", "[0.00]", "[0.00]", "[]"},
      {Value::error(ErrorCode::NA), "[]", "!#N/A", "[0.00]", "#N/A"},
      {Value::array({Value::integer(1), Value::array({Value::boolean(true)})}), "[]",
       "!Cannot convert array to number", "[0.00]", "[1.00,1.00]"},
      {Value::array({Value::integer(1), Value::error(ErrorCode::Num), Value::integer(2)}), "[]",
       "!Cannot convert array to number", "[0.00]", "#NUM!"},
      {Value::record({}), "[]", "!Cannot convert record to number", "[0.00]", "[]"},
  };
  for (const Case& c : cases) {
    const std::vector<Value> one{c.value};
    EXPECT_EQ(numbers_text(numbers_only(one)), c.numbers_only) << value_debug_text(c.value);
    auto converted = values_to_numbers(one);
    EXPECT_EQ(converted ? numbers_text(*converted) : "!" + converted.error(), c.values_to_numbers)
        << value_debug_text(c.value);
    EXPECT_EQ(numbers_text(numbers_or_zero(one)), c.numbers_or_zero) << value_debug_text(c.value);
    std::vector<double> appended;
    const auto code = append_numbers_a(c.value, appended);
    EXPECT_EQ(code ? std::string(error_code_text(*code)) : numbers_text(appended),
              c.append_numbers_a)
        << value_debug_text(c.value);
  }
  const SortDirections dirs = sort_directions_from_values({Value::integer(1), Value::number(-1.0)});
  EXPECT_EQ(dirs.directions, (std::vector<int64_t>{1, -1}));
  EXPECT_FALSE(dirs.invalid);
  EXPECT_TRUE(sort_directions_from_values({Value::integer(1), Value::integer(2)}).invalid);
}

// A sheet for the argument folds: A1:A3 = TRUE, 2, "7"; B1:B3 = 1, "x", 3; C1 = #N/A; D1 = NaN.
SheetCells fold_sheet() {
  SheetCells s;
  s.set_value(1, 1, Value::boolean(true));
  s.set_value(2, 1, Value::integer(2));
  s.set_value(3, 1, Value::str("7"));
  s.set_value(1, 2, Value::integer(1));
  s.set_value(2, 2, Value::str("x"));
  s.set_value(3, 2, Value::integer(3));
  s.set_value(1, 3, Value::error(ErrorCode::NA));
  s.set_value(1, 4, Value::number(std::nan("")));
  return s;
}

std::vector<FormulaExpr> args_of(const std::string& call) {
  auto expr = formula_parse_expr(call);
  EXPECT_TRUE(expr.has_value()) << call;
  return std::vector<FormulaExpr>(expr->args().begin(), expr->args().end());
}

TEST(NumericFolds, ArgumentFoldsReferencedVersusDirect) {
  const SheetCells cells = fold_sheet();
  struct Case {
    const char* call;
    const char* expected;
  };
  const Case aggregate[] = {
      {"F(TRUE, A1:A3)", "[1.00,2.00]"},    // the direct TRUE counts, the referenced one not
      {"F(A3)", "[7.00]"},                  // a single cell is direct: its text converts
      {"F(A3:A3)", "[]"},
      {"F(E1)", "[0.00]"},
      {"F(E1:E1)", "[]"},
      {"F(\"x\")", "#VALUE!"},
      {"F(1/0, C1:C1)", "#DIV/0!"},
      {"F(1, C1:C1)", "#N/A"},
      {"F(A1:A2000000)", "#VALUE!"},        // the size message is dropped
      {"F(NOSUCHFN(1))", "#NAME?"},
      {"F(LEN())", "#VALUE!"},              // a failure message becomes #VALUE!
      {"F(OFFSET(A1, 0, 1, 3, 1), 5)", "[1.00,3.00,5.00]"},  // read as the reference B1:B3
      {"F(OFFSET(A1, 0, 0, 1, 1), OFFSET(C1, 0, 0, 1, 1))", "#N/A"},
      {"F(OFFSET(A1, -1, 0, 3, 1))", "!OFFSET: reference is outside the worksheet"},
      {"F(1, OFFSET(A1, 0, 0, 0, 1))", "!OFFSET: height and width must be positive"},
      {"F(OFFSET(B2, -2, 0))", "!OFFSET: reference is outside the worksheet"},
  };
  for (const Case& c : aggregate) {
    auto r = eval_aggregate_numbers(args_of(c.call), cells);
    const auto failure_text = [](const FormulaResult& f) {
      return f ? std::string(error_code_text(f->as_error())) : "!" + f.error();
    };
    EXPECT_EQ(r ? numbers_text(*r) : failure_text(r.error()), c.expected) << c.call;
  }
  const Case numeric[] = {
      {"F(A1:B3)", "[1.00,2.00,3.00]"},  // row by row: B1, A2, B3
      {"F(\"x\", A1:A1)", "!F: no numeric values"},
      {"F(B1:B3, C1)", "[nan]"},              // an error value ends the fold with [NaN]
      {"F(D1, C1)", "[nan]"},                 // the error value ends the fold before the NaN check
      {"F(D1)", "!F: error argument"},
  };
  for (const Case& c : numeric) {
    auto r = eval_numeric_args(args_of(c.call), cells, "F");
    EXPECT_EQ(r ? numbers_text(*r) : "!" + r.error(), c.expected) << c.call;
  }
  const Case paired[] = {
      {"F(A1:A3, B1:B3)", "!F: arrays must have equal length"},  // [2] against [1, 3]
      {"F(E1:E3, E1:E3)", "!F: arrays must have equal length"},
      {"F(B1:B3, A1:A3)", "!F: arrays must have equal length"},
      {"F(1, 2, 3)", "!F requires 2 arguments"},
      {"F(LEN(), NOSUCH())", "!LEN requires 1 argument"},
  };
  for (const Case& c : paired) {
    auto r = eval_paired_numeric_args(args_of(c.call), cells, "F");
    EXPECT_EQ(r ? numbers_text(r->first) + numbers_text(r->second) : "!" + r.error(), c.expected) << c.call;
  }
  auto ok = eval_paired_numeric_args(args_of("F(B1:B3, B1:B3)"), cells, "F");
  ASSERT_TRUE(ok);
  EXPECT_EQ(numbers_text(ok->first) + numbers_text(ok->second), "[1.00,3.00][1.00,3.00]");
}

}  // namespace
}  // namespace vorpane
