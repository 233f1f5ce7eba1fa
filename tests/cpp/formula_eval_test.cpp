/*
 * Evaluates formula text against one small sheet and compares the debug text of the result, which
 * shows the kind of value as well as its content. The tables of cases cover operators, array
 * broadcasting, name dispatch, text slicing and sums. Later tests call the layers beneath
 * directly: collecting argument values, inferring the shape of a result and keeping the current
 * sheet position. Most cases depend on exact cell contents, so changing the sample sheet can shift
 * expectations in several tests.
 */
#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "formula/result_shapes.h"
#include "workbook/sheet_cells.h"

#include "formula_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

// A small sheet: column A holds assorted kinds, the other columns the data of particular cases.
SheetCells sample_sheet() {
  // Coordinates are row first, then column, both counted from 1, so (2, 1) is A2. Column Z is left
  // unset on purpose, because the cases use Z1 to Z4 as blank cells.
  SheetCells s;
  s.set_value(1, 1, Value::integer(3));
  s.set_value(2, 1, Value::str("3"));
  // An empty text is not a blank cell: A3+1 is #VALUE!, while a blank such as Z1 counts as 0.
  s.set_value(3, 1, Value::str(""));
  s.set_value(4, 1, Value::str(" 3"));
  s.set_value(5, 1, Value::str("a"));
  s.set_value(6, 1, Value::str("b"));
  s.set_value(7, 1, Value::boolean(true));
  s.set_value(8, 1, Value::error(ErrorCode::NA));
  s.set_value(9, 1, Value::number(2.5));
  s.set_value(10, 1, Value::str("x"));
  s.set_value(1, 2, Value::str("1"));
  s.set_value(2, 2, Value::str("2"));
  s.set_value(3, 2, Value::str("A"));
  s.set_value(1, 3, Value::integer(1));  // C1:C3 = 1, "x", TRUE
  s.set_value(2, 3, Value::str("x"));
  s.set_value(3, 3, Value::boolean(true));
  s.set_value(1, 4, Value::integer(1));  // D1:D3 = 1, #N/A, #DIV/0!
  s.set_value(2, 4, Value::error(ErrorCode::NA));
  s.set_value(3, 4, Value::error(ErrorCode::DivZero));
  s.set_value(1, 5, Value::integer(1));  // E1:E2 = 1, 2
  s.set_value(2, 5, Value::integer(2));
  s.set_value(1, 6, Value::integer(1));  // F1:F2 = 1, "t"
  s.set_value(2, 6, Value::str("t"));
  s.set_value(1, 7, Value::integer(1));  // G1:G3 = 1, 2, 3
  s.set_value(2, 7, Value::integer(2));
  s.set_value(3, 7, Value::integer(3));
  s.set_value(1, 8, Value::integer(4));  // H1:H2 = 4, 5
  s.set_value(2, 8, Value::integer(5));
  // A single cell can hold a whole array. J1 and J2 differ in length to exercise padding, and J3
  // mixes a number, a text and an error so that each element can be seen to convert on its own.
  s.set_value(1, 10, Value::array({Value::integer(1), Value::integer(2), Value::integer(3)}));  // J1
  s.set_value(2, 10, Value::array({Value::integer(10), Value::integer(20)}));                  // J2
  s.set_value(3, 10, Value::array({Value::integer(1), Value::str("x"), Value::error(ErrorCode::NA)}));
  return s;
}

// A formula as a user would type it, and the exact debug text expected. Integer(2) and Float(2.0)
// would be different answers.
struct Case {
  const char* formula;
  const char* expected;
};

// Builds a fresh sheet for each call and passes it as const, so cases cannot depend on one
// another's order. The formula is printed on a mismatch, as the line number alone would not say
// which case failed.
void check_cases(std::initializer_list<Case> cases) {
  const SheetCells cells = sample_sheet();
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.formula, cells), c.expected) << c.formula;
}

// Arithmetic converts its operands but comparison does not: TRUE+1 is 2, yet 1=TRUE is false. When
// both sides hold an error the left one wins, so A8+1/0 is #N/A and 1/0+A8 is #DIV/0!. A whole
// result is stored as an integer, which is why 6/3 gives Integer(2).
TEST(FormulaEval, LiteralsReferencesAndOperators) {
  // The literal 9223372036854775808 is 2^63, one past the largest 64-bit integer, and lands on
  // that maximum, while 1e19 stays a float. XFD is the last column, so XFE1 can only be a name. In
  // A1:A3*2 the number 3 and the text "3" both give 6, and only the empty text fails.
  check_cases({
      {"=5", "Integer(5)"},
      {"=2.5", "Float(2.5)"},
      {"=9223372036854775808", "Integer(9223372036854775807)"},
      {"=10000000000000000000", "Float(1e19)"},
      {"=\"t\"", "Str(\"t\")"},
      {"=TRUE", "Boolean(true)"},
      {"=1/0", "Error(DivZero)"},
      {"=1/Z1", "Error(DivZero)"},
      {"=6/3", "Integer(2)"},
      {"=1/3", "Float(0.3333333333333333)"},
      {"=0.1+0.2", "Float(0.30000000000000004)"},
      {"=TRUE+1", "Integer(2)"},
      {"=A2+1", "Integer(4)"},
      {"=A3+1", "Error(Value)"},
      {"=A4+1", "Integer(4)"},  // " 3" reads as VALUE reads it
      {"=A5<A6", "Boolean(true)"},  // texts compare as texts
      {"=B1<B2", "Boolean(true)"},
      {"=B3=A5", "Boolean(true)"},
      {"=B3<>A5", "Boolean(false)"},
      {"=1=TRUE", "Boolean(false)"},
      {"=Z1=0", "Boolean(true)"},  // a blank is 0, "" or FALSE, whatever it meets
      {"=Z1=\"\"", "Boolean(true)"},
      {"=Z1=Z2", "Boolean(true)"},
      {"=2>=2", "Boolean(true)"},
      {"=A10&TRUE", "Str(\"xTRUE\")"},
      {"=A10&1.5", "Str(\"x1.5\")"},
      {"=A10&Z1", "Str(\"x\")"},
      {"=A8+1", "Error(NA)"},
      {"=A8+1/0", "Error(NA)"},
      {"=1/0+A8", "Error(DivZero)"},
      {"=A8+(1<A5)", "Error(NA)"},
      {"=-A1", "Integer(-3)"},
      {"=-A9", "Float(-2.5)"},
      {"=-Z1", "Integer(0)"},
      {"=-A2", "Integer(-3)"},
      {"=-A7", "Integer(-1)"},
      {"=-A8", "Error(NA)"},
      {"=-A5", "Error(Value)"},
      {"=-(-9223372036854775807-1)", "Integer(-9223372036854775808)"},
      {"=A0", "Error(Name)"},
      {"=PI", "Error(Name)"},
      {"=XFE1", "Error(Name)"},  // a name, not a cell
      {"=A1:A3*2", "Array([Integer(6), Integer(6), Error(Value)])"},  // element by element
      {"=A1:A3", "Array([Integer(3), Str(\"3\"), Str(\"\")])"},  // a range as a value is its block
      {"=Sheet2!A1", "message: cross-sheet formula evaluation requires a workbook context"},
      {"=LEN(1)+LEN('My Sheet'!A1:B2)", "message: cross-sheet formula evaluation requires a workbook context"},
  });
}

// A computed left operand with a cell or a number on the right: the right is read where it is
// stored, with the same conversions, error order and broadcasting as any operand.
TEST(FormulaEval, ComputedLeftThenCellOrNumber) {
  // The first case computes 3 + 1 = 4 and then multiplies by the text "3" in A2, giving 12.
  // Swapping the order in which the two sides are checked would turn (1/0)+A8 from #DIV/0! into
  // #N/A. In the last case J2 has no third element, so that place is #N/A instead of 3.
  check_cases({
      {"=(A1+1)*A2", "Integer(12)"},
      {"=(A1+1)+A3", "Error(Value)"},
      {"=(1+1)+A8", "Error(NA)"},
      {"=(1/0)+A8", "Error(DivZero)"},
      {"=(1<A5)+A8", "Error(NA)"},
      {"=(A1+1)+Z1", "Integer(4)"},
      {"=(1+1)<Z1", "Boolean(false)"},
      {"=(A1+A9)/0", "Error(DivZero)"},
      {"=(J1+0)*A1", "Array([Integer(3), Integer(6), Integer(9)])"},
      {"=(A1+0)+J1", "Array([Integer(4), Integer(5), Integer(6)])"},
      {"=(J1+0)+J2", "Array([Integer(11), Integer(22), Error(NA)])"},
  });
}

// A single value is paired with every element, and two arrays are paired by position. An error
// inside an array spoils only its own place, as in J3*2, but an error as the single operand
// replaces the whole result: J1+1/0 is one #DIV/0!, not an array of three.
TEST(FormulaEval, ArraysBroadcastElementByElement) {
  check_cases({
      {"=J1*2", "Array([Integer(2), Integer(4), Integer(6)])"},
      {"=10-J1", "Array([Integer(9), Integer(8), Integer(7)])"},
      {"=J1+J1", "Array([Integer(2), Integer(4), Integer(6)])"},
      {"=J1+J2", "Array([Integer(11), Integer(22), Error(NA)])"},  // the shorter row padded with #N/A
      {"=J1+1/0", "Error(DivZero)"},
      {"=J3&\"!\"", "Array([Str(\"1!\"), Str(\"x!\"), Error(NA)])"},
      {"=J3*2", "Array([Integer(2), Error(Value), Error(NA)])"},
      {"=-J3", "Array([Integer(-1), Error(Value), Error(NA)])"},
  });
}

// An unknown name is answered ahead of its arguments, so FOO(1/0) is #NAME? and not #DIV/0!;
// CUBEVALUE(1/0) is #N/A in the same way. Lower-case sum works here although the dispatcher
// matches only upper-case names, so the name is upper-cased before it gets there.
TEST(FormulaEval, DispatchByExactName) {
  check_cases({
      {"=FOO(1/0)", "Error(Name)"},
      {"=MyName", "Error(Name)"},
      {"=X.SUM(1)", "Error(Name)"},
      {"=CUBEVALUE(1/0)", "Error(NA)"},
      {"=webservice()", "Error(NA)"},
      {"=sum(1,2)", "Integer(3)"},
      {"=LAMBDA(x,x)(1)", "Integer(1)"},
  });
}

// The B functions count é and the emoji as two bytes each and ASCII letters as one. A cut through
// the middle of a character drops it: LEFTB("aéb", 2) keeps "a", and MIDB("éb", 2, 2) starts
// inside é and returns "b".
TEST(FormulaEval, LengthsAndSubstrings) {
  // Leaving out the count of LEFT means 1, but an empty argument after the comma means 0. Counts
  // are truncated, so 2.9 takes two characters. MID may start past the end and gives an empty
  // text, while a start of 0 is #VALUE!. A wrong number of arguments wins over an error inside
  // them, as MIDB(1/0) shows.
  check_cases({
      {"=LEN(A8)", "Error(NA)"},
      {"=LEN(Z1)", "Integer(0)"},
      {"=LEN(TRUE)", "Integer(4)"},
      {"=LEN(0.1+0.2)", "Integer(3)"},  // "0.3": fifteen significant digits
      {"=LEN(\"\xF0\x9F\x98\x80\")", "Integer(1)"},
      {"=LENB(\"\xF0\x9F\x98\x80\")", "Integer(2)"},
      {"=LENB(\"aé\")", "Integer(3)"},
      {"=LEFT(\"abc\")", "Str(\"a\")"},
      {"=LEFT(\"abc\", 10)", "Str(\"abc\")"},
      {"=LEFT(\"abc\", -1)", "Error(Value)"},
      {"=LEFT(\"abc\", 0)", "Str(\"\")"},
      {"=LEFT(\"abc\", 2.9)", "Str(\"ab\")"},
      {"=LEFT(\"abc\",)", "Str(\"\")"},
      {"=LEFT(\"éèê\", 2)", "Str(\"éè\")"},
      {"=RIGHT(\"abc\", 5)", "Str(\"abc\")"},
      {"=RIGHT(12345, 2)", "Str(\"45\")"},
      {"=RIGHT(\"aéb\")", "Str(\"b\")"},
      {"=MID(\"abc\", 0, 2)", "Error(Value)"},
      {"=MID(\"abc\", 4, 1)", "Str(\"\")"},
      {"=MID(\"abc\", 2, -1)", "Error(Value)"},
      {"=MID(\"aébc\", 2, 2)", "Str(\"éb\")"},
      {"=LEFTB(\"éa\", 1)", "Str(\"\")"},
      {"=LEFTB(\"aéb\", 2)", "Str(\"a\")"},
      {"=LEFTB(\"aéb\", 3)", "Str(\"aé\")"},
      {"=RIGHTB(\"éa\", 2)", "Str(\"a\")"},
      {"=RIGHTB(\"aé\", 1)", "Str(\"\")"},
      {"=RIGHTB(\"aé\", 3)", "Str(\"aé\")"},
      {"=MIDB(\"aéb\", 2, 2)", "Str(\"é\")"},
      {"=MIDB(\"éb\", 2, 2)", "Str(\"b\")"},
      {"=MIDB(\"aéb\", 1, 2)", "Str(\"a\")"},
      {"=MIDB(\"abc\", 9, 2)", "Str(\"\")"},
      {"=LEFT(\"abc\", \"x\")", "Error(Value)"},
      {"=LEFT(\"abc\", A8)", "Error(NA)"},
      {"=LEN(A1:A2)", "Array([Integer(1), Integer(1)])"},
      {"=LEN()", "Error(Value)"},
      {"=LENB(1,2)", "Error(Value)"},
      {"=LEFT(1,2,3)", "Error(Value)"},
      {"=RIGHTB()", "Error(Value)"},
      {"=MID(\"a\")", "Error(Value)"},
      {"=MIDB(1/0)", "Error(Value)"},
  });
}

// Which error is reported depends on reading order: D3:D1 is read from the top like D1:D3, so #N/A
// in D2 comes before #DIV/0! in D3, and an earlier argument beats a later one. Mismatched sizes
// differ by function: SUMXMY2 gives #N/A and SUMPRODUCT gives #VALUE!.
TEST(FormulaEval, SumsAndProducts) {
  // Worked values: SUMXMY2(G1:G2, H1:H2) is (1-4)^2 + (2-5)^2 = 18, and SUMX2MY2 on the same cells
  // is (1-16) + (4-25) = -36. SERIESSUM(2, 1, 2, G1:G3) starts at power 1 and steps by 2, so it is
  // 1*2 + 2*8 + 3*32 = 114. In SUMPRODUCT(F1:F2, E1:E2) the text counts as 0, leaving 1*1.
  check_cases({
      {"=SUM()", "Error(Value)"},  // refused when typed, #VALUE! when stored
      {"=PRODUCT()", "Error(Value)"},
      {"=SUMSQ()", "Error(Value)"},
      {"=SUM(C1:C3)", "Integer(1)"},
      {"=SUM(A10)", "Integer(0)"},  // a referenced text or logical is skipped, as in a range
      {"=SUM(A7)", "Integer(0)"},
      {"=SUM(\"x\")", "Error(Value)"},  // a typed one converts or is #VALUE!
      {"=SUM(TRUE, C1:C3)", "Integer(2)"},
      {"=SUM(D1:D3)", "Error(NA)"},
      {"=SUM(D3:D1)", "Error(NA)"},
      {"=SUM(1/0, D1:D3)", "Error(DivZero)"},
      {"=SUM(2.5, 2.5)", "Integer(5)"},
      {"=SUM(0.1, 0.2)", "Float(0.30000000000000004)"},
      {"=SUM(J1, 1)", "Integer(7)"},
      {"=SUM(G1:G1048576)", "Integer(6)"},
      {"=SUM(G1:G1048576, 1)", "Integer(7)"},
      {"=SUM(9223372036854775807, 1)", "Integer(9223372036854775807)"},
      {"=SUM(9223372036854775807, 9223372036854775807)", "Float(1.8446744073709552e19)"},
      {"=PRODUCT(A5:A6)", "Integer(0)"},  // no number at all
      {"=PRODUCT(G1:G3, 2)", "Integer(12)"},
      {"=PRODUCT(\"x\")", "Error(Value)"},
      {"=SUMSQ(1, 2)", "Integer(5)"},
      {"=SUMSQ(G1:G3, A5)", "Integer(14)"},
      {"=SUMSQ(D1:D2)", "Error(NA)"},
      {"=SUMXMY2(E1:E2, F1:F2)", "Integer(0)"},  // the pair (2, "t") drops out whole
      {"=SUMXMY2(E1:E2, G1:G3)", "Error(NA)"},
      {"=SUMXMY2(1, 2, 3)", "Error(Value)"},
      {"=SUMXMY2(G1:G2, H1:H2)", "Integer(18)"},
      {"=SUMX2MY2(G1:G2, H1:H2)", "Integer(-36)"},
      {"=SUMX2PY2(G1:G2, E1:E2)", "Integer(10)"},
      {"=SUMX2PY2(Z1:Z2, Z3:Z4)", "Error(DivZero)"},
      {"=SUMPRODUCT(G1:G3, H1:H2)", "Error(Value)"},  // sizes differ: never padded
      {"=SUMPRODUCT(H1:H2, G1:G3)", "Error(Value)"},
      {"=SUMPRODUCT(F1:F2, E1:E2)", "Integer(1)"},
      {"=SUMPRODUCT()", "Error(Value)"},
      {"=SERIESSUM(2, 1, 2, G1:G3)", "Integer(114)"},
      {"=SERIESSUM(2, 1, 2, Z1:Z3)", "Error(Num)"},
      {"=SERIESSUM(2, 1, \"m\", G1:G3)", "Error(Value)"},
      {"=SERIESSUM(2, 1, 2)", "Error(Value)"},
  });
}

TEST(ArgCollect, RangesArraysAndScalars) {
  SheetCells cells = sample_sheet();
  // Dereferences the parse result unchecked, so the texts passed in must be valid formulas.
  auto parse = [](const char* text) { return *formula_parse_expr(text); };

  // The corners are given in reverse. They are put in order first and the block is then read row
  // by row: G1, H1, G2, H2.
  auto order = eval_arg_values(parse("H2:G1"), cells);
  ASSERT_TRUE(order);
  ASSERT_EQ(order->size(), 4u);
  EXPECT_EQ(value_debug_text(Value::array(*order)), "Array([Integer(1), Integer(4), Integer(2), Integer(5)])");

  auto column = eval_arg_values(parse("Z1:Z3"), cells);
  ASSERT_TRUE(column);
  EXPECT_EQ(column->size(), 3u);
  // Blank cells keep their place in the list, so positions still match rows.
  EXPECT_TRUE((*column)[1].is_empty());

  auto nested = eval_arg_values(parse("J1:J2"), cells);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->size(), 2u);  // a cell that stores an array stays one element
  // Referring to the cell directly does unpack its array, into three elements.
  EXPECT_EQ(eval_arg_values(parse("J1"), cells)->size(), 3u);
  // The argument before the comma is missing, yet it still yields one empty value and not an empty
  // list.
  auto missing = eval_arg_values(parse("F(,)").args()[0], cells);
  ASSERT_TRUE(missing);
  ASSERT_EQ(missing->size(), 1u);
  EXPECT_TRUE((*missing)[0].is_empty());

  // The arguments are joined into one list in order. The error from 1/0 travels as an element and
  // does not make the call fail.
  auto many = eval_args_values(std::vector<FormulaExpr>{parse("A1:A2"), parse("1/0"), parse("\"t\"")}, cells);
  ASSERT_TRUE(many);
  EXPECT_EQ(value_debug_text(Value::array(*many)), "Array([Integer(3), Str(\"3\"), Error(DivZero), Str(\"t\")])");

  // ALL is column 1000, since 1*676 + 12*26 + 12 = 1000, so this block has exactly the largest
  // size allowed. ALM is one column more, which adds 1000 cells.
  EXPECT_TRUE(eval_arg_values(parse("A1:ALL1000"), cells));  // 1000 x 1000 cells
  auto too_large = eval_arg_values(parse("A1:ALM1000"), cells);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), "Range too large (1001000 cells); maximum is 1,000,000");

  EXPECT_EQ(*eval_arg_shape(parse("B5:A1"), cells), (ArgShape{5, 2}));
  // An array stored in one cell is reported as a column, three rows by one.
  EXPECT_EQ(*eval_arg_shape(parse("J1"), cells), (ArgShape{3, 1}));
  // Asking for a shape is not bound by the cell limit that applies to collecting values: this is
  // the whole sheet, some 17 billion cells.
  EXPECT_EQ(*eval_arg_shape(parse("A1:XFD1048576"), cells), (ArgShape{1048576, 16384}));

  // Unlike the joined list above, each argument keeps a list of its own.
  auto lists = eval_arg_value_lists(parse("F(G1:G2, 7, H1)").args(), 1, 3, cells);
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->size(), 2u);
  EXPECT_EQ((*lists)[1].size(), 1u);
}

TEST(ResultShapes, InferredFromTheExpression) {
  SheetCells cells = sample_sheet();
  // The hint stands for the number of values in the result. It decides the shape only when the
  // expression itself does not.
  auto shape = [&](const char* text, size_t hint) { return formula_expr_shape(*formula_parse_expr(text), cells, hint); };
  EXPECT_EQ(shape("A1:C2", 6), (Shape{2, 3}));
  EXPECT_EQ(shape("C2:A1", 6), (Shape{2, 3}));
  EXPECT_EQ(shape("SEQUENCE(3)", 3), (Shape{3, 1}));
  EXPECT_EQ(shape("SEQUENCE(2, 4)", 8), (Shape{2, 4}));
  // Sizes below 1 are raised to 1 here, while array_call_shape further down reports an error for
  // the same call.
  EXPECT_EQ(shape("SEQUENCE(0)", 1), (Shape{1, 1}));
  EXPECT_EQ(shape("SEQUENCE(-5, 2)", 2), (Shape{1, 2}));
  EXPECT_EQ(shape("SEQUENCE(2.7)", 2), (Shape{2, 1}));
  EXPECT_EQ(shape("MUNIT(3)", 9), (Shape{3, 3}));
  EXPECT_EQ(shape("MUNIT(0)", 1), (Shape{1, 1}));
  // MUNIT does not truncate a fractional size as SEQUENCE does; it falls back to a single cell.
  EXPECT_EQ(shape("MUNIT(2.5)", 1), (Shape{1, 1}));
  // Widths add up and the taller block sets the height: 1 + 2 columns, max(3, 2) rows. The hint of
  // 7 counts only the 3 + 4 source cells, not the 9 places of the result. VSTACK does the same
  // with rows and columns exchanged.
  EXPECT_EQ(shape("HSTACK(A1:A3, B1:C2)", 7), (Shape{3, 3}));
  EXPECT_EQ(shape("VSTACK(A1:B1, A2:C4)", 11), (Shape{4, 3}));
  EXPECT_EQ(shape("HSTACK()", 1), (Shape{1, 1}));
  EXPECT_EQ(shape("TRANSPOSE(A1:C1)", 3), (Shape{3, 1}));
  // One coefficient for each of the two x columns plus the intercept makes three. Asking for
  // statistics gives five rows, and leaving out the x range counts as one x column.
  EXPECT_EQ(shape("LINEST(A1:A10, B1:C10)", 3), (Shape{1, 3}));
  EXPECT_EQ(shape("LINEST(A1:A10, B1:C10, TRUE, TRUE)", 15), (Shape{5, 3}));
  EXPECT_EQ(shape("LINEST(A1:A10)", 2), (Shape{1, 2}));
  // The shape follows the new x values in C1:C4, not the ten known points.
  EXPECT_EQ(shape("TREND(A1:A10, B1:B10, C1:C4)", 4), (Shape{4, 1}));
  // With no shape taken from the expression, the result is one row as wide as the hint, even
  // though the source range is a column.
  EXPECT_EQ(shape("SORT(A1:A3)", 3), (Shape{1, 3}));
  EXPECT_EQ(shape("5", 1), (Shape{1, 1}));
  EXPECT_EQ(shape("A1", 4), (Shape{1, 4}));
  EXPECT_EQ(shape("J1*2", 3), (Shape{1, 3}));

  // The result has two layers: a failed call carries a message, and a successful one may still
  // hold no shape, as for a name or a plain number.
  auto counts = [&](const char* text) { return array_call_shape(*formula_parse_expr(text), cells); };
  // A range counts as a single cell here, where formula_expr_shape above gives 2 by 3 for the same
  // text.
  EXPECT_EQ(*counts("C2:A1"), (CountShape{1, 1}));
  EXPECT_EQ(*counts("A1"), (CountShape{1, 1}));
  EXPECT_EQ(*counts("TRANSPOSE(SEQUENCE(2,3))"), (CountShape{3, 2}));
  // The largest value an unsigned 32-bit count can hold; one more is refused as too large.
  EXPECT_EQ(*counts("SEQUENCE(4294967295)"), (CountShape{4294967295u, 1}));
  EXPECT_FALSE(counts("MyName")->has_value());
  EXPECT_FALSE(counts("5")->has_value());
  EXPECT_EQ(counts("SEQUENCE(0)").error(), "SEQUENCE dimensions must be positive integers");
  EXPECT_EQ(counts("SEQUENCE(2.5)").error(), "SEQUENCE dimensions must be positive integers");
  EXPECT_EQ(counts("SEQUENCE(4294967296)").error(), "SEQUENCE dimension is too large");
  EXPECT_EQ(counts("SEQUENCE()").error(), "SEQUENCE requires 1 to 4 arguments");
  EXPECT_EQ(counts("SEQUENCE(1,2,3,4,5)").error(), "SEQUENCE requires 1 to 4 arguments");

  // Only 1 and -1 are accepted as sort orders. A float such as -1.0 passes because it is whole,
  // but a logical does not stand in for 1.
  auto orders = collect_sort_orders({Value::integer(1), Value::number(-1.0)});
  ASSERT_TRUE(orders);
  EXPECT_EQ(*orders, (std::vector<int64_t>{1, -1}));
  EXPECT_FALSE(collect_sort_orders({Value::integer(1), Value::integer(2)}));
  EXPECT_FALSE(collect_sort_orders({Value::boolean(true)}));
  // Input that is not a whole number leaves an empty entry in its place, so the result stays
  // aligned with the input. The text "4" is not converted.
  const auto whole = values_to_whole_numbers({Value::integer(3), Value::number(2.0), Value::number(2.5), Value::str("4")});
  EXPECT_EQ(whole, (std::vector<std::optional<int64_t>>{3, 2, std::nullopt, std::nullopt}));
}

TEST(FormulaEval, SheetPositionIsRestored) {
  SheetCells cells;
  auto expr = *formula_parse_expr("1+1");
  EXPECT_EQ(current_formula_sheet_position().sheet_number, 1u);
  // The sum does not depend on the sheet position, so the values 3 and 5 matter only in that they
  // must be gone afterwards. If they stayed, the next formula would be evaluated as if it were on
  // another sheet.
  auto v = eval_with_sheet_position(3, 5, expr, cells);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_integer(), 2);
  EXPECT_EQ(current_formula_sheet_position().sheet_number, 1u);
  EXPECT_EQ(current_formula_sheet_position().sheet_count, 1u);
}

}  // namespace
}  // namespace vorpane
