#include "formula/arg_collect.h"
#include "formula/formula_parser.h"
#include "formula_test_util.h"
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
      {Value::date(7), "[7.00]", "[7.00]", "[7.00]", "[7.00]"},  // a date is the number of its day
      {Value::boolean(true), "[]", "[1.00]", "[1.00]", "[1.00]"},
      {Value::str("1e3"), "[]", "[1000]", "[1000]", "[0.00]"},
      {Value::str(" 5"), "[]", "[5.00]", "[5.00]", "[0.00]"},
      {Value::str("x"), "[]", "!Cannot convert 'x' to a number", "[0.00]", "[0.00]"},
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
      {"F(A3)", "[]"},                      // a single cell is a reference: its text is skipped
      {"F(A3:A3)", "[]"},
      {"F(E1)", "[]"},                      // and so is its blank
      {"F(\"7\", E1 + 1)", "[7.00,1.00]"},  // typed or computed values convert
      {"F(E1:E1)", "[]"},
      {"F(\"x\")", "#VALUE!"},
      {"F(1/0, C1:C1)", "#DIV/0!"},
      {"F(1, C1:C1)", "#N/A"},
      {"F(A1:B1048576)", "#VALUE!"},        // the size message is dropped
      {"F(NOSUCHFN(1))", "#NAME?"},
      {"F(LEN())", "#VALUE!"},              // a failure message becomes #VALUE!
      {"F(OFFSET(A1, 0, 1, 3, 1), 5)", "[1.00,3.00,5.00]"},  // read as the reference B1:B3
      {"F(OFFSET(A1, 0, 0, 1, 1), OFFSET(C1, 0, 0, 1, 1))", "#N/A"},
      // A reference OFFSET cannot make (no cells, or off the sheet) fails as #REF!.
      {"F(OFFSET(A1, -1, 0, 3, 1))", "!#REF!"},
      {"F(1, OFFSET(A1, 0, 0, 0, 1))", "!#REF!"},
      {"F(OFFSET(B2, -2, 0))", "!#REF!"},
      {"F(SEQUENCE(5000, 5000))", "!SEQUENCE: result too large (25000000 values; maximum is 16,777,216)"},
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
      {"F(A3, A1:A1)", "[]"},                 // no number: each caller gives its own result
      {"F(\"x\", A1:A1)", "!#VALUE!"},         // a typed text that reads as no number
      {"F(B1:B3, C1)", "!#N/A"},              // an error value fails as that error
      {"F(D1, C1)", "!#N/A"},                 // the error value ends the fold before the NaN check
      {"F(D1)", "!#NUM!"},                    // a NaN is no number
  };
  for (const Case& c : numeric) {
    auto r = eval_numeric_args(args_of(c.call), cells);
    EXPECT_EQ(r ? numbers_text(*r) : "!" + r.error(), c.expected) << c.call;
  }
  const Case paired[] = {
      {"F(A1:A3, B1:B3)", "!#DIV/0!"},  // every pair has a side that is no number
      {"F(E1:E3, E1:E3)", "!#DIV/0!"},  // no numbers
      {"F(A1:A3, B1:B2)", "!#N/A"},     // unequal lengths
      {"F(B1:B3, C1:C3)", "!#N/A"},     // an error value fails as that error
      {"F(1, 2, 3)", "!F requires 2 arguments"},
      {"F(LEN(), NOSUCH())", "!#VALUE!"},  // the first error value
  };
  for (const Case& c : paired) {
    auto r = eval_paired_numeric_args(args_of(c.call), cells, "F");
    EXPECT_EQ(r ? numbers_text(r->first) + numbers_text(r->second) : "!" + r.error(), c.expected) << c.call;
  }
  auto ok = eval_paired_numeric_args(args_of("F(B1:B3, B1:B3)"), cells, "F");
  ASSERT_TRUE(ok);
  EXPECT_EQ(numbers_text(ok->first) + numbers_text(ok->second), "[1.00,3.00][1.00,3.00]");
}

// The range readers at the 1,000,000-cell limit: a million cells are read (absent ones as Empty),
// one more is refused before anything is read, each reader with its own outcome.
TEST(NumericFolds, RangeReadersAtTheMillionCellLimit) {
  SheetCells cells;
  cells.set_value(1, 1, Value::integer(4));
  cells.set_value(1'000'000, 1, Value::integer(6));
  cells.set_value(500'000, 2, Value::str("x"));
  auto million = eval_arg_values(args_of("F(A1:A1000000)")[0], cells);
  ASSERT_TRUE(million);
  ASSERT_EQ(million->size(), 1'000'000u);
  EXPECT_EQ(value_debug_text((*million)[999'999]), "Integer(6)");
  EXPECT_EQ(value_debug_text((*million)[1]), "Empty");
  EXPECT_EQ(eval_arg_values(args_of("F(A1:A1000001)")[0], cells).error(),
            "Range too large (1000001 cells); maximum is 1,000,000");
  auto opened = ArgValues::open(args_of("F(A1:B500000)")[0], cells);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 1'000'000u);
  EXPECT_EQ(value_debug_text(opened->at(999'999)), "Str(\"x\")");  // row 500,000, column B
  EXPECT_EQ(ArgValues::open(args_of("F(A1:B500001)")[0], cells).error(),
            "Range too large (1000002 cells); maximum is 1,000,000");
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"=SUM(A1:A1000000)", "Integer(10)"},
      {"=AVERAGE(A1:A1000000)", "Float(5.0)"},
      {"=AVERAGE(A1:A1000001)", "Error(Value)"},  // the numeric folds drop the size message
      {"=COUNT(A1:A1000000)", "Integer(2)"},
      {"=COUNT(A1:A1000001)", "message: Range too large (1000001 cells); maximum is 1,000,000"},
      {"=COUNTIF(A1:A1000000, \"\")", "Integer(999998)"},
      {"=COUNTIFS(A1:A1000001, 4)", "message: Range too large (1000001 cells); maximum is 1,000,000"},
      {"=SUMIFS(A1:A1000000, A1:A1000000, \">5\")", "Integer(6)"},
      {"=SUMIFS(A1:A1000000, B1:B1000000, \"\")", "Integer(10)"},
      {"=SUMIFS(A1:A1000001, A1:A1000001, 1)", "message: Range too large (1000001 cells); maximum is 1,000,000"},
      {"=MATCH(6, A1:A1000000, 0)", "Integer(1000000)"},
      {"=XLOOKUP(\"x\", B1:B1000000, A1:A1000000)", "Empty"},
      {"=XMATCH(6, A1:A1000001)", "message: Range too large (1000001 cells); maximum is 1,000,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.formula, cells), c.expected) << c.formula;
}

// Folds over the whole grid, and past it, read the stored cells only (a walk over 17 billion
// positions would not end in time), with the answers of a walk over positions: numbers summed in
// row-major order, the first error in that order the result.
TEST(NumericFolds, WholeGridFoldsReadTheStoredCells) {
  SheetCells cells;
  cells.set_value(1'048'576, 16'384, Value::integer(5));
  cells.set_value(3, 700, Value::number(0.5));
  cells.set_value(9, 2, Value::str("7"));
  EXPECT_EQ(eval_text("=SUM(A1:XFD1048576)", cells), "Float(5.5)");
  EXPECT_EQ(eval_text("=SUM(A1:XFD4294967295)", cells), "Error(Name)");  // no range past the grid
  EXPECT_EQ(eval_text("=SUM(B1:XFD1048575)", cells), "Float(0.5)");
  cells.set_value(1'000'000, 3, Value::error(ErrorCode::Num));
  cells.set_value(1'000'000, 2, Value::error(ErrorCode::NA));
  EXPECT_EQ(eval_text("=SUM(A1:XFD1048576)", cells), "Error(NA)");
  EXPECT_EQ(eval_text("=SUM(C1:XFD1048576)", cells), "Error(Num)");
}

}  // namespace
}  // namespace vorpane
