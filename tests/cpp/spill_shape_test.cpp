// Spill shapes: formula text and element count to the predicted block, for every rule; references
// to other sheets read the sheet they name.
#include "formula/formula_parser.h"
#include "vm/workbook_ops/spill_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

Value array_of(size_t n) { return Value::array(std::vector<Value>(n, Value::integer(0))); }

// "r x c", or "none" when no shape is given.
std::string shape_text(const std::optional<SpillShape>& s) {
  if (!s) return "none";
  return std::to_string(s->rows) + "x" + std::to_string(s->cols);
}

std::string predict(const std::string& formula, size_t n, const SpillShapeContext& context) {
  auto expr = formula_parse_expr(formula);
  if (!expr) return "parse: " + expr.error();
  return shape_text(spill_shape(*expr, context, array_of(n)));
}

void put_rows(SheetCells& cells, uint32_t first_col, const std::vector<std::vector<Value>>& rows) {
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      cells.set_value(static_cast<uint32_t>(r + 1), static_cast<uint32_t>(first_col + c), rows[r][c]);
    }
  }
}

Value i(int64_t v) { return Value::integer(v); }

struct Case {
  const char* formula;
  size_t n;
  const char* shape;
};

TEST(SpillShape, RulesByFunction) {
  // A1:B4 has rows (1,2) (1,2) (3,4) (5,6); D1:E4 has two equal columns; C1:C4 are numbers.
  SheetCells cells;
  put_rows(cells, 1, {{i(1), i(2), i(10)}, {i(1), i(2), i(20)}, {i(3), i(4), i(30)}, {i(5), i(6), i(40)}});
  put_rows(cells, 4, {{i(1), i(1)}, {i(1), i(1)}, {i(3), i(3)}, {i(5), i(5)}});
  const SpillShapeContext context(cells);
  const Case cases[] = {
      // Not an array, range references, no rule.
      {"=A1:C2", 6, "2x3"},
      {"=C2:A1", 6, "2x3"},
      {"=A1:C2", 5, "none"},
      {"=A1+1", 3, "1x3"},
      {"=NORULE(1)", 4, "1x4"},
      {"=NORULE(1)", 0, "0x0"},
      {"=sort(A1:A5)", 5, "5x1"},
      // TOCOL, TOROW, MODE.MULT: empty results keep their one column or row.
      {"=TOCOL(A1:B2)", 4, "4x1"},
      {"=TOCOL(A1:B2)", 0, "0x1"},
      {"=TOROW(A1:B2)", 0, "1x0"},
      {"=MODE.MULT(A1:A3)", 0, "0x1"},
      // SEQUENCE, RANDARRAY, MAKEARRAY: counts.
      {"=SEQUENCE(0)", 1, "1x1"},
      {"=SEQUENCE(-1)", 1, "none"},
      {"=SEQUENCE(\"3\")", 3, "none"},
      {"=SEQUENCE(2.9, 2)", 4, "2x2"},
      {"=RANDARRAY(3, 2)", 6, "3x2"},
      {"=MAKEARRAY(2, 3, LAMBDA(r, c, r))", 6, "2x3"},
      {"=MAKEARRAY(2, 3, LAMBDA(r, c, r))", 5, "1x5"},
      // WRAPROWS, WRAPCOLS: padded blocks only when the padding was produced.
      {"=WRAPROWS(A1:A7, 3)", 9, "3x3"},
      {"=WRAPROWS(A1:A7, 3)", 7, "1x7"},
      {"=WRAPCOLS(A1:A7, 2)", 8, "2x4"},
      {"=WRAPCOLS(A1:A7, -2)", 8, "none"},
      // TRANSPOSE: the argument's own shape turned, never evaluated.
      {"=TRANSPOSE(SEQUENCE(2, 3))", 6, "3x2"},
      {"=TRANSPOSE(NORULE(1))", 4, "4x1"},
      {"=TRANSPOSE(A1:C2)", 6, "3x2"},
      {"=TRANSPOSE()", 6, "none"},
      // TAKE, DROP: signs, zero and missing part counts.
      {"=TAKE(MAKEARRAY(5, 3, LAMBDA(r, c, r)), 0)", 0, "none"},
      {"=TAKE(MAKEARRAY(5, 3, LAMBDA(r, c, r)))", 15, "none"},
      {"=TAKE(MAKEARRAY(5, 3, LAMBDA(r, c, r)), -2)", 6, "2x3"},
      {"=TAKE(MAKEARRAY(5, 3, LAMBDA(r, c, r)), 9, -1)", 5, "5x1"},
      {"=TAKE(MAKEARRAY(5, 3, LAMBDA(r, c, r)), 2, 0)", 6, "2x3"},
      {"=DROP(MAKEARRAY(5, 3, LAMBDA(r, c, r)), 10)", 0, "0x3"},
      {"=DROP(MAKEARRAY(5, 3, LAMBDA(r, c, r)), 10)", 3, "1x3"},
      {"=DROP(MAKEARRAY(5, 3, LAMBDA(r, c, r)), 1, -2)", 4, "4x1"},
      {"=TAKE(5, 1)", 1, "none"},
      // SORT and SORTBY of one column, of a table.
      {"=SORT(A1:A5)", 5, "5x1"},
      {"=SORTBY(A1:A5, B1:B5)", 5, "1x5"},
      {"=SORT(A1:C4)", 12, "4x3"},
      {"=SORTBY(A1:C4, A1:A4)", 12, "4x3"},
      {"=SORT(A1:C1)", 3, "1x3"},
      // UNIQUE: distinct rows, exactly once, by column.
      {"=UNIQUE(A1:B4)", 6, "3x2"},
      {"=UNIQUE(A1:B4, , TRUE)", 4, "2x2"},
      {"=UNIQUE(A1:B4, TRUE)", 8, "4x2"},
      {"=UNIQUE(D1:E4, TRUE)", 4, "4x1"},
      {"=UNIQUE(A1:C1)", 3, "1x3"},
      {"=UNIQUE(A1:C1, TRUE)", 3, "1x3"},
      {"=UNIQUE(D1:E4, TRUE, TRUE)", 0, "4x0"},
      {"=UNIQUE(A1:B4)", 5, "1x5"},
      {"=UNIQUE(A1:A4)", 3, "3x1"},
      // FILTER: a range keeps its columns; a column filter by a one-row include.
      {"=FILTER(A1:B10, A1:A10>1)", 6, "3x2"},
      {"=FILTER(A1:B10, A1:A10>1)", 5, "1x5"},
      {"=FILTER(MAKEARRAY(4, 3, LAMBDA(r, c, r)), MAKEARRAY(1, 3, LAMBDA(r, c, c)) > 1)", 8, "4x2"},
      {"=FILTER(MAKEARRAY(4, 3, LAMBDA(r, c, r)), MAKEARRAY(4, 1, LAMBDA(r, c, r)) > 2)", 6, "2x3"},
      {"=FILTER(MAKEARRAY(4, 1, LAMBDA(r, c, r)), TRUE)", 4, "4x1"},
      // CHOOSEROWS, CHOOSECOLS: indexes 0 and below the limit refused, -1 the last.
      {"=CHOOSEROWS(MAKEARRAY(5, 3, LAMBDA(r, c, r)), 0)", 3, "1x3"},
      {"=CHOOSEROWS(MAKEARRAY(5, 3, LAMBDA(r, c, r)), -6)", 3, "1x3"},
      {"=CHOOSEROWS(MAKEARRAY(5, 3, LAMBDA(r, c, r)), -1, 1)", 6, "2x3"},
      {"=CHOOSEROWS(MAKEARRAY(5, 1, LAMBDA(r, c, r)), 1, 2)", 2, "1x2"},
      {"=CHOOSECOLS(MAKEARRAY(5, 3, LAMBDA(r, c, r)), 3)", 5, "5x1"},
      {"=CHOOSECOLS(MAKEARRAY(5, 3, LAMBDA(r, c, r)), \"x\")", 5, "1x5"},
      // VSTACK, HSTACK: scalars count one by one.
      {"=VSTACK(A1:B2, MAKEARRAY(1, 3, LAMBDA(r, c, r)))", 9, "3x3"},
      {"=HSTACK(A1:A2, 5)", 4, "2x2"},
      {"=VSTACK()", 0, "0x0"},
      // INDEX: whole rows and columns of a range.
      {"=INDEX(A1:C4, 0, 2)", 4, "4x1"},
      {"=INDEX(A1:C4, 2, 0)", 3, "1x3"},
      {"=INDEX(A1:C4, 0, 0)", 12, "4x3"},
      {"=INDEX(A1:C4, 2)", 3, "1x3"},
      {"=INDEX(A1:C4)", 3, "none"},
      {"=INDEX(MAKEARRAY(2, 1, LAMBDA(r, c, r)), 0)", 2, "1x2"},
      // FREQUENCY: one more value than bins.
      {"=FREQUENCY(A1:A10, B1:B3)", 4, "4x1"},
      {"=FREQUENCY(A1:A10, B1:B3)", 3, "1x3"},
      {"=FREQUENCY(A1:A10, 5)", 2, "2x1"},
      // TREND, GROWTH: new x values of several columns.
      {"=TREND(A1:A5, B1:C5, B6:C8)", 3, "3x1"},
      {"=GROWTH(A1:A5, B1:C5)", 3, "none"},
      {"=TREND(A1:A5, B1:B5, B6:B8)", 3, "1x3"},
      // LINEST, LOGEST: statistics rows and the constant column.
      {"=LINEST(A1:A5)", 2, "1x2"},
      {"=LINEST(A1:A5, B1:C5)", 3, "1x3"},
      {"=LOGEST(A1:A5, B1:C5, FALSE, TRUE)", 10, "5x2"},
      {"=LINEST(A1:A5, B1:C5, TRUE, TRUE)", 15, "5x3"},
      // TEXTSPLIT: rows by the row delimiters, the longer of two matches winning.
      {"=TEXTSPLIT(\"a;;b\", \",\", MAKEARRAY(1, 2, LAMBDA(r, c, IF(c = 1, \";\", \";;\"))))", 2, "2x1"},
      {"=TEXTSPLIT(\"a;;b\", \",\", \";\")", 3, "3x1"},
      {"=TEXTSPLIT(\"a::b;c;;d\", \",\", MAKEARRAY(1, 2, LAMBDA(r, c, IF(c = 1, \";\", \"::\"))), TRUE)", 4, "4x1"},
      {"=TEXTSPLIT(\"a;;b\", \",\", \";\", TRUE)", 2, "2x1"},
      {"=TEXTSPLIT(\"a,b;c,d\", \",\", \";\")", 4, "2x2"},
      {"=TEXTSPLIT(\"a,b\", \",\")", 2, "1x2"},
      {"=TEXTSPLIT(\"a,b\", \",\", \"\")", 2, "1x2"},
      // GROUPBY: key columns plus value columns per function.
      {"=GROUPBY(A1:A5, B1:C5, SUM)", 9, "3x3"},
      {"=GROUPBY(A1:A5, B1:B5, HSTACK(SUM, AVERAGE))", 6, "2x3"},
      {"=GROUPBY(A1:A5, B1:B5)", 6, "1x6"},
      {"=GROUPBY(A1:A5)", 6, "none"},
      // PIVOTBY: distinct row and column keys, headers, totals, depths.
      {"=PIVOTBY(A1:A4, B1:B4, C1:C4, SUM)", 16, "4x4"},
      {"=PIVOTBY(A1:A4, B1:B4, C1:C4, SUM, 0, 1)", 15, "3x5"},
      {"=PIVOTBY(A1:A4, B1:B4, C1:C4, SUM, 0, 3)", 15, "1x15"},
      {"=PIVOTBY(A1:A4, B1:B4, C1:C4)", 16, "1x16"},
      {"=PIVOTBY(A1:A4, B1:B4, C1:C4, SUM, 4)", 16, "1x16"},
      {"=PIVOTBY(A1:A4, B1:B4, C1:C4, VSTACK(SUM, MAX), 0)", 24, "6x4"},
      {"=PIVOTBY(A1:B4, B1:B4, C1:C4, SUM, 0, 2)", 36, "6x6"},
      {"=PIVOTBY(A1:A4, B1:B4)", 16, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(predict(c.formula, c.n, context), c.shape) << c.formula << " n=" << c.n;

  // Not an array: no shape at all.
  auto expr = formula_parse_expr("=SEQUENCE(2)");
  ASSERT_TRUE(expr);
  EXPECT_FALSE(spill_shape(*expr, cells, Value::integer(1)).has_value());
}

// A dynamic-array formula on the sheet Summary that reads the sheet Data is laid out by Data's
// cells, not by Summary's cells at the same addresses.
TEST(SpillShape, QualifiedReferencesReadTheirOwnSheet) {
  PerSheet<SheetCells> sheets;
  SheetCells data;
  // Data!A1:C4: rows (1,1) (1,1) (2,7) (2,7), two of them with B above 5; two distinct rows.
  put_rows(data, 1, {{i(1), i(1), i(0)}, {i(1), i(1), i(0)}, {i(2), i(7), i(0)}, {i(2), i(7), i(0)}});
  SheetCells summary;
  put_rows(summary, 1, {{i(1), i(2)}, {i(3), i(4)}, {i(5), i(6)}, {i(7), i(8)}});  // all distinct
  sheets["data"] = data;
  sheets["summary"] = summary;
  sheets["übersicht"] = data;
  const SpillShapeContext context(sheets, "summary");
  const Case cases[] = {
      {"=UNIQUE(Data!A1:B4)", 4, "2x2"},
      {"=UNIQUE('DATA'!A1:B4)", 4, "2x2"},
      {"=UNIQUE(ÜBERSICHT!A1:B4)", 4, "2x2"},
      {"=UNIQUE(A1:B4)", 8, "4x2"},
      {"=SORT(MAKEARRAY(2, 3, LAMBDA(r, c, Data!B3)))", 6, "2x3"},
      {"=MAKEARRAY(Data!B3, 2, LAMBDA(r, c, r))", 14, "7x2"},
      {"=UNIQUE(Missing!A1:B4)", 4, "none"},
      {"=SORT(MAKEARRAY(2, 3, LAMBDA(r, c, Missing!B3)))", 6, "2x3"},  // #REF! in each element
      {"=TAKE(Data!A1:C4, 2)", 6, "2x3"},
  };
  for (const Case& c : cases) EXPECT_EQ(predict(c.formula, c.n, context), c.shape) << c.formula << " n=" << c.n;

  // Without the workbook, a qualified read is an evaluation failure.
  EXPECT_EQ(predict("=UNIQUE(Data!A1:B4)", 4, SpillShapeContext(summary)), "none");
}

// Distinct rows are found by hashing under value_eq: a large argument still gives its count, and
// equality keeps the variant (1 and 1.0 differ), treats 0.0 and -0.0 alike and text by bytes.
TEST(SpillShape, UniqueKeysFollowValueEquality) {
  SheetCells cells;
  cells.set_value(1, 1, Value::integer(1));
  cells.set_value(1, 2, Value::number(0.0));
  cells.set_value(2, 1, Value::number(1.0));
  cells.set_value(2, 2, Value::number(-0.0));
  cells.set_value(3, 1, Value::integer(1));
  cells.set_value(3, 2, Value::number(0.0));
  cells.set_value(4, 1, Value::str("a"));
  cells.set_value(4, 2, Value::str("A"));
  cells.set_value(5, 1, Value::str("a"));
  cells.set_value(5, 2, Value::str("a"));
  EXPECT_EQ(predict("=UNIQUE(A1:B5)", 8, SpillShapeContext(cells)), "4x2");

  SheetCells big;
  for (uint32_t r = 1; r <= 100000; ++r) {
    big.set_value(r, 1, Value::integer(r % 1000));
    big.set_value(r, 2, Value::integer(1));
  }
  EXPECT_EQ(predict("=UNIQUE(A1:B100000)", 2000, SpillShapeContext(big)), "1000x2");
  EXPECT_EQ(predict("=UNIQUE(A1:B100000, , TRUE)", 0, SpillShapeContext(big)), "0x2");
}

}  // namespace
}  // namespace vorpane
