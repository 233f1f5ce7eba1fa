// The evaluator's own functions on values that formulas cannot write themselves (empty arrays, VBA
// arrays, nested arrays, NaN and -0.0 in cells) and on sheet-qualified arguments, which only the
// workbook-wide path lets through to a function.
#include "formula_test_util.h"
#include "formula/criteria.h"
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "formula/formula_result.h"
#include "formula/formula_scopes.h"
#include "formula/function_dispatch.h"
#include "types/coercion.h"
#include "types/vba_array.h"
#include "workbook/cell_walks.h"
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace vorpane {
namespace {

// A1 an empty array; A2 a 2x2 VBA array of 0, 1, 2, 3; A3 an array holding an empty and a
// non-empty array; A4 NaN; A5 -0.0; A6 a two-element array; B1 a formula.
SheetCells array_sheet() {
  SheetCells s;
  s.set_value(1, 1, Value::array({}));
  auto vba = vba_array_new({{0, 1}, {0, 1}});
  for (int i = 0; i < 4; ++i) vba->elements[i] = Value::integer(i);
  s.set_value(2, 1, Value::vba_array(std::move(*vba)));
  s.set_value(3, 1, Value::array({Value::array({}), Value::array({Value::integer(0)})}));
  s.set_value(4, 1, Value::number(std::nan("")));
  s.set_value(5, 1, Value::number(-0.0));
  s.set_value(6, 1, Value::array({Value::integer(1), Value::integer(2)}));
  s.set_formula(1, 2, "=1", Value::integer(1));
  return s;
}

TEST(EvaluatorFunctions, EmptyNestedAndVbaArrays) {
  const SheetCells cells = array_sheet();
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"=IF(A1, 1, A6)", "Array([])"},   // no element: no count is checked
      {"=IFERROR(A1, 0)", "Array([])"},
      {"=IFERROR(A1, A6)", "Error(Value)"},
      {"=IFNA(A1, A6)", "Error(Value)"},
      {"=IFS(A1, 1)", "Array([])"},
      {"=SWITCH(A1, 1, 2)", "Array([])"},
      {"=SWITCH(A1, A6, 2)", "Error(Value)"},
      {"=NOT(A1)", "Array([])"},
      {"=AND(A1)", "Error(Value)"},      // no logical or number to read
      {"=OR(A1)", "Error(Value)"},
      {"=AND(A3)", "Error(Value)"},      // nor in arrays nested inside an array
      {"=OR(A3)", "Error(Value)"},
      {"=XOR(A2)", "Boolean(true)"},     // 0, 1, 2, 3: three truthy
      {"=NOT(A2)", "Array([Boolean(true), Boolean(false), Boolean(false), Boolean(false)])"},
      {"=IF(A2, \"y\", \"n\")", "Array([Str(\"n\"), Str(\"y\"), Str(\"y\"), Str(\"y\")])"},
      {"=COUNTA(A1:A3)", "Integer(6)"},
      {"=AND(A4)", "Boolean(true)"},     // NaN is truthy
      {"=OR(A5)", "Boolean(false)"},     // -0.0 is not
      {"=TYPE(A2)", "Integer(64)"},
      {"=MAP(A1, LAMBDA(x, NOT()))", "Error(Calc)"},       // nothing to apply the LAMBDA to
      {"=REDUCE(7, A1, 1)", "Integer(7)"},
      {"=SCAN(7, A1, 1)", "Error(Calc)"},                  // as MAP: no accumulator to show
      {"=MAP(A2, LAMBDA(x, x*10))", "Array([Integer(0), Integer(10), Integer(20), Integer(30)])"},
      {"=ISFORMULA(B1)", "Boolean(true)"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.formula, cells), c.expected) << c.formula;
}

// Lookups and conditional aggregation over arguments that evaluate to arrays (a cell holding one),
// which take the list path instead of reading a range in place; D1:D3 is the range counterpart.
TEST(EvaluatorFunctions, LookupAndConditionalFunctionsOverArrayArguments) {
  SheetCells cells;
  const auto vba_list = [](std::initializer_list<int64_t> xs) {
    auto a = vba_array_new({{0, static_cast<int64_t>(xs.size()) - 1}});
    size_t i = 0;
    for (int64_t x : xs) a->elements[i++] = Value::integer(x);
    return Value::vba_array(std::move(*a));
  };
  cells.set_value(1, 3, vba_list({3, 1}));
  cells.set_value(2, 3, vba_list({1, 4}));
  cells.set_value(3, 3, Value::array({Value::integer(1), Value::integer(2), Value::integer(3)}));
  cells.set_value(4, 3, Value::array({Value::str("x"), Value::str("y"), Value::str("z")}));
  cells.set_value(5, 3, Value::array({Value::integer(1), Value::error(ErrorCode::NA), Value::integer(3)}));
  cells.set_value(6, 3, Value::array({Value::str("a"), Value::str("b")}));
  for (int64_t r = 1; r <= 3; ++r) cells.set_value(static_cast<uint32_t>(r), 4, Value::integer(r));
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      // A VBA array as CHOOSE's index picks once per element; one index out of range spoils all.
      {"=CHOOSE(C1, \"a\", \"b\", \"c\")", "Array([Str(\"c\"), Str(\"a\")])"},
      {"=CHOOSE(C1, D1:D3, 10, 20)", "Array([Integer(20), Integer(1), Integer(2), Integer(3)])"},
      {"=CHOOSE(C2, \"a\", \"b\", \"c\")", "Error(Value)"},
      {"=XLOOKUP(2, C3, C4)", "Str(\"y\")"},
      {"=XLOOKUP(3, C3, D1:D3)", "Integer(3)"},
      {"=XLOOKUP(2, C3, C6)", "Error(Value)"},
      {"=XMATCH(3, C3, 0, -1)", "Integer(3)"},
      {"=XMATCH(2, C3, 0, 2)", "Integer(2)"},
      {"=MATCH(2, C3, 0)", "Integer(2)"},
      {"=MATCH(2.5, C3)", "Integer(2)"},
      {"=COUNTIF(C3, \">1\")", "Integer(2)"},
      {"=SUMIF(C3, \">1\", D1:D3)", "Integer(5)"},
      {"=SUMIF(C5, \">0\")", "Integer(4)"},           // the #N/A element is not selected
      {"=SUMIFS(C5, C3, \">0\")", "Error(NA)"},         // ... and here it is
      {"=SUMIFS(D1:D3, C3, \">1\")", "Integer(5)"},     // a range and a list of the same shape
      {"=COUNTIFS(C3, \">1\", C6, \"a\")", "Error(Value)"},
      {"=AVERAGE(C3)", "Float(2.0)"},
      {"=MAX(C5)", "Error(NA)"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.formula, cells), c.expected) << c.formula;
}

// The conditional functions walk their ranges side by side 64 cells at a time; against a test of
// each position in turn, over 300 rows of mixed kinds (texts in either case, numeric texts,
// booleans, blanks, errors past the first window), ranges at other row offsets and two columns wide.
TEST(EvaluatorFunctions, ConditionalFunctionsAgreeWithATestOfEachPosition) {
  SheetCells cells;
  for (uint32_t r = 1; r <= 300; ++r) {
    const uint32_t k = r % 11;
    cells.set_value(r, 1, k == 0   ? Value()
                          : k == 1 ? Value::str("K" + std::to_string(r % 3))
                          : k == 2 ? Value::str(std::to_string(r % 5))
                          : k == 3 ? Value::boolean(r % 2 == 0)
                                   : Value::str("k" + std::to_string(r % 3)));
    if (r % 13 != 0) cells.set_value(r, 2, r % 17 == 0 ? Value::number(r * 0.25) : Value::integer(r % 7));
    cells.set_value(r, 3, r == 250 ? Value::error(ErrorCode::DivZero) : r % 9 == 0 ? Value::str("3") : Value::number(r * 0.5));
  }
  const auto at = [&](uint64_t r, uint64_t c) {
    const Value* v = cells.find_value(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
    return v == nullptr ? Value() : *v;
  };
  struct Pair {
    CellRect rect;
    std::string criterion;
  };
  // The reference: SUMIFS (sum), AVERAGEIFS (average) or COUNTIFS (count) by a test of each position.
  const auto reference = [&](const std::string& kind, CellRect target, const std::vector<Pair>& pairs) {
    const uint64_t cols = target.last_col - target.first_col + 1;
    const uint64_t count = rect_cell_count(target);
    double total = kind == "AVERAGEIFS" ? -0.0 : 0.0;
    int64_t n = 0;
    for (uint64_t i = 0; i < count; ++i) {
      bool selected = true;
      for (const Pair& p : pairs) {
        selected = selected && criterion_matches(at(p.rect.first_row + i / cols, p.rect.first_col + i % cols),
                                                 parse_criterion(Value::str(p.criterion)));
      }
      if (!selected) continue;
      const Value v = at(target.first_row + i / cols, target.first_col + i % cols);
      if (kind != "COUNTIFS" && v.is_error()) return value_debug_text(v);
      // Only a number is summed or averaged: a selected blank, text or logical is passed over.
      std::optional<double> x;
      if (v.is_integer()) x = static_cast<double>(v.as_integer());
      if (v.is_float()) x = v.as_float();
      if (kind == "COUNTIFS" || x) ++n;
      if (x) total += *x;
    }
    if (kind == "COUNTIFS") return value_debug_text(Value::integer(n));
    if (kind == "AVERAGEIFS") return n == 0 ? "Error(DivZero)" : value_debug_text(Value::number(total / n));
    return value_debug_text(formula_number_value(total));
  };
  struct Case {
    std::string formula;
    std::string kind;
    CellRect target;
    std::vector<Pair> pairs;
  };
  const std::vector<Case> cases = {
      {"=SUMIFS(C1:C240, A1:A240, \"k1\", B1:B240, \">2\")", "SUMIFS", {1, 3, 240, 3}, {{{1, 1, 240, 1}, "k1"}, {{1, 2, 240, 2}, ">2"}}},
      {"=SUMIFS(C1:C300, A1:A300, \"k1\", B1:B300, \">2\")", "SUMIFS", {1, 3, 300, 3}, {{{1, 1, 300, 1}, "k1"}, {{1, 2, 300, 2}, ">2"}}},
      {"=SUMIFS(C1:C200, A41:A240, \"<>k2\", B101:B300, \"<4\")", "SUMIFS", {1, 3, 200, 3}, {{{41, 1, 240, 1}, "<>k2"}, {{101, 2, 300, 2}, "<4"}}},
      {"=SUMIFS(B1:C150, A1:B150, \"3\")", "SUMIFS", {1, 2, 150, 3}, {{{1, 1, 150, 2}, "3"}}},
      {"=COUNTIFS(A1:A300, \"k0\", B1:B300, \"<>3\")", "COUNTIFS", {1, 1, 300, 1}, {{{1, 1, 300, 1}, "k0"}, {{1, 2, 300, 2}, "<>3"}}},
      {"=COUNTIFS(A7:B290, \"true\", B1:C284, \">=1\")", "COUNTIFS", {7, 1, 290, 2}, {{{7, 1, 290, 2}, "true"}, {{1, 2, 284, 3}, ">=1"}}},
      {"=COUNTIFS(A1:A300, \"k*\", C1:C300, \"\")", "COUNTIFS", {1, 1, 300, 1}, {{{1, 1, 300, 1}, "k*"}, {{1, 3, 300, 3}, ""}}},
      {"=AVERAGEIFS(C2:C241, A2:A241, \"K2\", B33:B272, \">0\")", "AVERAGEIFS", {2, 3, 241, 3}, {{{2, 1, 241, 1}, "K2"}, {{33, 2, 272, 2}, ">0"}}},
      {"=AVERAGEIFS(C1:C300, A1:A300, \"zz\")", "AVERAGEIFS", {1, 3, 300, 3}, {{{1, 1, 300, 1}, "zz"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.formula, cells), reference(c.kind, c.target, c.pairs)) << c.formula;
}

TEST(EvaluatorFunctions, SheetQualifiedArgumentsAreLookedAtNotEvaluated) {
  const SheetCells cells = array_sheet();
  const FormulaExpr call = *formula_parse_expr("=F(Sheet2!A1, Sheet2!A1:B2)");
  const auto run = [&](std::string_view name, size_t arg) {
    auto v = call_worksheet_function(name, call.args().subspan(arg, 1), cells);
    return v ? value_debug_text(*v) : "message: " + v.error();
  };
  EXPECT_EQ(run("ISREF", 1), "Boolean(true)");
  EXPECT_EQ(run("SHEET", 0), "Error(NA)");
  EXPECT_EQ(run("SHEETS", 1), "Integer(1)");
  EXPECT_EQ(run("ISFORMULA", 0), "message: ISFORMULA: cross-sheet references require workbook context");
  const FormulaExpr cell = *formula_parse_expr("=CELL(\"row\", Sheet2!C7)");
  EXPECT_EQ(value_debug_text(*call_worksheet_function("CELL", cell.args(), cells)), "Integer(7)");
  const FormulaExpr sheet_of_sum = *formula_parse_expr("=SHEET(SUM(A1))");
  EXPECT_EQ(value_debug_text(*eval_with_sheet_position(3, 4, sheet_of_sum, cells)), "Integer(3)");
  const FormulaExpr sheets = *formula_parse_expr("=SHEETS()");
  EXPECT_EQ(value_debug_text(*eval_with_sheet_position(3, 4, sheets, cells)), "Integer(4)");
}

TEST(EvaluatorFunctions, ScopesAreEmptyAfterEveryFormula) {
  const SheetCells cells = array_sheet();
  for (const char* formula : {"=LET(x, 1, NOT())", "=LET(x, 1, y, NOT(), y)", "=LAMBDA(x, LET(y, 2, NOT()))(1)",
                              "=MAKEARRAY(3, 1, LAMBDA(r, c, IF(r=2, NOT(), r)))", "=LET(x, 1, x)"}) {
    eval_text(formula, cells);
    EXPECT_EQ(formula_scope_depth(), 0u) << formula;
  }
}

}  // namespace
}  // namespace vorpane
