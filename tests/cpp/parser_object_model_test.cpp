/*
 * Checks how expressions over spreadsheet objects (ranges, cells, sheets, workbooks, the Err
 * object, worksheet functions) turn into trees, by comparing printed text. The table tests hand
 * rows of source and expected text to one helper, which parses a row, prints its tree and
 * compares. A failed parse comes back as text too, so accepted and refused forms can sit in the
 * same table. The last test leaves the tables and drives a cursor by hand, because it must see
 * where the parser stands after a failure.
 */
#include "parser/expr_print.h"
#include "parser/lexer.h"
#include "parser/object_model_expr.h"
#include "parser/parse_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

// Gives one of three texts: "error: ..." for a failed parse, the printed tree, or the tree plus "
// | " and the token where parsing stopped early. An expected text without " | " therefore also
// asserts that the whole source was consumed. The error test has to come before r is dereferenced
// for its pool and root.
std::string parse_model(std::string_view source) {
  auto r = parse_expression_source(source);
  if (!r) return "error: " + r.error();
  std::string out = expr_text(r->pool, r->root);
  if (r->stopped_at != "Eof") out += " | " + r->stopped_at;
  return out;
}

// The expected text is compared character for character. In it a dash marks an empty slot: a chain
// step names its base directly, as in Member(activesheet, thisworkbook), or puts a dash there and
// nests the base expression after it.
struct ModelCase {
  std::string source;
  std::string expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each bad row. The source is
// streamed into the message because the rows share this one line as their failure location.
void check(const std::vector<ModelCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(parse_model(c.source), c.expected) << c.source;
}

// Literal addresses are stored in upper case, and by full Unicode rules: the two bytes C3 9F are a
// sharp s, which becomes SS. That literal is split before its "e" because a hex escape swallows
// following hex digits, and e is one.
TEST(ObjectModelExpr, ActiveSheetRangesAndCells) {
  // CellsEnd prints row, column, direction and a flag: xlUp is 0, xlDown 1, xlToLeft 2, xlToRight
  // 3, and the flag is true for Column. CellsFind has the opposite flag, true for Row. Its list
  // has nine slots filled by position, then by name: with "x", , , xlWhole, MatchCase:=True the
  // text lands in slot 1, xlwhole in slot 4 and True in slot 7, the rest staying OmittedArg.
  check({
      {"Range(\"a1:b2\").Value", "RangeRead(\"A1:B2\")"},
      {"Range(\"a1\").Value2", "ObjectMember(Member(value2, -, Range(\"A1\")))"},
      {"Range(\"a1\")", "Call(range, [\"A1\"])"},
      {"Range(\"stra\xC3\x9F" "e\").Value", "RangeRead(\"STRASSE\")"},
      {"Range(\"a1\").Offset(1, -2).Value", "RangeOffsetRead(1, Neg(2), \"A1\")"},
      {"1 + Range(\"a1\").Value * 2", "Add(1, Mul(RangeRead(\"A1\"), 2))"},
      {"Cells(1, 2).Value", "CellsRead(1, 2)"},
      {"Cells(i + 1, 2).value2",
       "ObjectMember(Member(value2, -, MethodCall(cells, [Add(i, 1), 2], -, Member(activesheet, thisworkbook))))"},
      {"Cells(1, 1).End(xlUp).Row", "CellsEnd(1, 1, 0, false)"},
      // Any member after End other than Row or Column, or a direction that is not a name of one,
      // reads the landing cell as a Range.
      {"Cells(1, 1).End(xlUp).Value",
       "ObjectMember(Member(value, -, MethodCall(end, [xlup], -, MethodCall(cells, [1, 1], -, Member(activesheet, thisworkbook)))))"},
      {"Cells(1, 2).End(1).Row",
       "ObjectMember(Member(row, -, MethodCall(end, [1], -, MethodCall(cells, [1, 2], -, Member(activesheet, thisworkbook)))))"},
      {"Cells(1, 1).End(xlUp).Offset(1, 0).Row",
       "ObjectMember(Member(row, -, MethodCall(offset, [1, 0], -, MethodCall(end, [xlup], -, MethodCall(cells, [1, 1], -, Member(activesheet, thisworkbook))))))"},
      {"Cells(1, 1).End(xlDown).ROW", "CellsEnd(1, 1, 1, false)"},
      {"Cells(1, 1).End(xlToLeft).Column", "CellsEnd(1, 1, 2, true)"},
      {"Cells(1, 1).End(xlToRight).Column", "CellsEnd(1, 1, 3, true)"},
      // Find's arguments, by name or by position, in Find's own order.
      {"Cells.Find(What:=\"x\", LookIn:=xlValues).Row", "CellsFind([\"x\", OmittedArg, xlvalues, OmittedArg, OmittedArg, OmittedArg, OmittedArg, OmittedArg, OmittedArg], true)"},
      {"Cells.Find(\"x\", , , xlWhole, MatchCase:=True).Column", "CellsFind([\"x\", OmittedArg, OmittedArg, xlwhole, OmittedArg, OmittedArg, True, OmittedArg, OmittedArg], false)"},
      {"Cells.Find(SearchDirection:=xlPrevious, What:=\"*\").Row", "CellsFind([\"*\", OmittedArg, OmittedArg, OmittedArg, OmittedArg, xlprevious, OmittedArg, OmittedArg, OmittedArg], true)"},
      {"Rows.Count", "RowsCount"},
      {"Columns.Count - 1", "Sub(ColumnsCount, 1)"},
  });
}

// Names match in any letter case, as ERR.HELPCONTEXT shows. A worksheet function becomes an
// ordinary call whose name is lowered and prefixed with wsf_, and a leading Application leaves no
// trace in the tree.
TEST(ObjectModelExpr, ErrPropertiesAndWorksheetFunctions) {
  // The comparison row shows that an Err property is a plain operand which a larger expression can
  // build on. Pi() keeps its empty argument list; the parentheses are required, and the refused
  // forms below cover a function written without them.
  check({
      {"Err.Number", "ErrNumber"},
      {"Err.Description", "ErrDescription"},
      {"Err.Source", "ErrSource"},
      {"Err.HelpFile", "ErrHelpFile"},
      {"ERR.HELPCONTEXT", "ErrHelpContext"},
      {"Err.Number <> 0", "Ne(ErrNumber, 0)"},
      {"WorksheetFunction.Sum(1, 2)", "Call(wsf_sum, [1, 2])"},
      {"WorksheetFunction.Pi()", "Call(wsf_pi, [])"},
      {"Application.WorksheetFunction.Max(a, b)", "Call(wsf_max, [a, b])"},
  });
}

// Worksheets and Sheets give the same tree, and a qualifier such as ThisWorkbook, ActiveWorkbook
// or a variable drops out before a sheet reference. A book picked with Workbooks(...) is kept
// instead, paired with the sheet in WorkbookSheetRef.
TEST(ObjectModelExpr, SheetsAndWorkbooks) {
  // The sheet operand takes several shapes: a literal, a number, a computed expression,
  // ActiveSheetName, WorksheetVar(ws) or WorkbookSheetRef. Cells(...) or Range(...) on a sheet
  // with no member after it reads the value directly, while Value2 goes through the general member
  // chain, which keeps the sheet as a MethodCall on thisworkbook.
  check({
      {"Worksheets.Count", "Call(__worksheets_count, [])"},
      {"Sheets.Count", "Call(__worksheets_count, [])"},
      {"Application.Calculation", "Call(__application_calculation, [])"},
      {"ThisWorkbook.Worksheets.Count", "Call(__worksheets_count, [])"},
      {"ActiveWorkbook.Sheets.Count", "Call(__worksheets_count, [])"},
      {"ThisWorkbook.Name", "Call(__workbook_name, [])"},
      {"ActiveWorkbook.Name", "Call(__workbook_name, [])"},
      {"ThisWorkbook.Path", "PropertyRead(thisworkbook, path)"},
      {"Workbooks(\"b.xlsx\").Name", "Call(__workbook_name, [\"b.xlsx\"])"},
      {"Worksheets(\"Data\").Name", "Call(__worksheet_name, [\"Data\"])"},
      {"Sheets(2).Index", "Call(__worksheet_index, [2])"},
      {"ThisWorkbook.Worksheets(\"s\").Visible", "Call(__worksheet_visible, [\"s\"])"},
      {"ActiveWorkbook.Sheets(1).Name", "Call(__worksheet_name, [1])"},
      {"ws.Worksheets(\"s\").Name", "Call(__worksheet_name, [\"s\"])"},
      {"wb.Worksheets(\"s\").Range(\"a1\")", "SheetRangeRead(\"s\", \"A1\")"},
      {"ActiveSheet", "activesheet"},
      {"ActiveSheet.Name", "Call(__worksheet_name, [ActiveSheetName])"},
      {"ActiveSheet.Index", "Call(__worksheet_index, [ActiveSheetName])"},
      {"ActiveSheet.Range(\"b3\").Value", "SheetRangeRead(ActiveSheetName, \"B3\")"},
      {"ActiveSheet.Cells(1, 2)", "SheetCellsRead(ActiveSheetName, 1, 2)"},
      {"Cells(1, 2)", "CellsRead(1, 2)"},  // its default member, Value
      {"Worksheets(\"Data\").Range(\"b3\")", "SheetRangeRead(\"Data\", \"B3\")"},
      {"Worksheets(\"Data\").Cells(1, 2).Value2",
       "ObjectMember(Member(value2, -, MethodCall(cells, [1, 2], -, MethodCall(worksheets, [\"Data\"], thisworkbook))))"},
      {"ws.Range(\"a1\").Value", "SheetRangeRead(WorksheetVar(ws), \"A1\")"},
      {"ws.Cells(r, c)", "SheetCellsRead(WorksheetVar(ws), r, c)"},
      {"Workbooks(\"b\").Worksheets(2).Cells(1, 1)",
       "SheetCellsRead(WorkbookSheetRef(\"b\", 2), 1, 1)"},
      {"Workbooks(1).Sheets(\"x\").Name", "Call(__worksheet_name, [WorkbookSheetRef(1, \"x\")])"},
      {"Worksheets(\"x\")", "Call(__sheet_object, [\"x\"])"},
      {"ThisWorkbook.Sheets(2)", "Call(__sheet_object, [2])"},
      {"Worksheets(i).Name", "Call(__worksheet_name, [i])"},
      {"Sheets(\"S\" & n).Index", "Call(__worksheet_index, [Concat(\"S\", n)])"},
  });
}

// Members after a range or sheet expression other than the reads of their own: a chain of object
// members whose last step names the value read.
TEST(ObjectModelExpr, MemberChains) {
  // Chains print inside out: in Worksheets("x").UsedRange.Rows.Count the outermost step is count,
  // then rows, then usedrange, with the sheet innermost. One ObjectMember wraps the whole chain. A
  // further member also undoes a specialised read, so Cells(1, 2).Value.Bad has value as an
  // ordinary step rather than a CellsRead. Here Find keeps its arguments as written (what:=1) and
  // does not spread them over nine slots.
  check({
      {"Cells(1, 2).Formula", "ObjectMember(Member(formula, -, MethodCall(cells, [1, 2], -, Member(activesheet, thisworkbook))))"},
      {"Range(\"a\").Font", "ObjectMember(Member(font, -, Range(\"A\")))"},
      {"Range(\"a\").Offset(1, 1).Value2", "ObjectMember(Member(value2, -, MethodCall(offset, [1, 1], -, Range(\"A\"))))"},
      {"Range(\"a1\").Offset(1, 0).Resize(2).Address(False)", "ObjectMember(MethodCall(address, [False], -, MethodCall(resize, [2], -, MethodCall(offset, [1, 0], -, Range(\"A1\")))))"},
      {"Worksheets(\"x\").UsedRange.Rows.Count", "ObjectMember(Member(count, -, Member(rows, -, Member(usedrange, -, MethodCall(worksheets, [\"x\"], thisworkbook)))))"},
      {"ActiveSheet.UsedRange", "ObjectMember(Member(usedrange, -, Member(activesheet, thisworkbook)))"},
      {"Worksheets(\"x\").Range(\"a\").Font", "ObjectMember(Member(font, -, MethodCall(range, [\"A\"], -, MethodCall(worksheets, [\"x\"], thisworkbook))))"},
      {"Worksheets(\"x\").Cells(1, 1).Formula", "ObjectMember(Member(formula, -, MethodCall(cells, [1, 1], -, MethodCall(worksheets, [\"x\"], thisworkbook))))"},
      {"ws.Cells(1, 1).Offset(1, 0)", "ObjectMember(MethodCall(offset, [1, 0], -, MethodCall(cells, [1, 1], -, Variable(ws))))"},
      {"Cells(1, 2).Value.Bad", "ObjectMember(Member(bad, -, Member(value, -, MethodCall(cells, [1, 2], -, Member(activesheet, thisworkbook)))))"},
      // Cells without an index is every cell of the active sheet; a Find on it other than the
      // .Row / .Column read gives the Range found.
      {"Cells.Count", "ObjectMember(Member(count, -, Member(cells, -, Member(activesheet, thisworkbook))))"},
      {"Cells.Find(What:=1)", "ObjectMember(MethodCall(find, [what:=1], -, Member(cells, -, Member(activesheet, thisworkbook))))"},
      {"Cells.Find(What:=1).Address", "ObjectMember(Member(address, -, MethodCall(find, [what:=1], -, Member(cells, -, Member(activesheet, thisworkbook)))))"},
      {"Cells.Find(1).Row.Bad", "ObjectMember(Member(bad, -, Member(row, -, MethodCall(find, [1], -, Member(cells, -, Member(activesheet, thisworkbook))))))"},
  });
}

// Pins the border between accepted and refused forms, so a few rows parse: Rows(1) is a range
// chain, and Columns alone is a plain name. Messages quote an unexpected token as typed ('Item')
// but an argument name in lower case ('where').
TEST(ObjectModelExpr, RefusedForms) {
  // What counts as missing both for an empty list and for a blank first position. Without := the
  // word What is itself a positional value, so the text after it is reported where ')' should
  // stand. Ten positional arguments overrun the nine slots. Range(...) refuses a non-literal
  // address with the same message whether or not a sheet comes before it.
  check({
      {"Rows(1)", "ObjectMember(MethodCall(rows, [1], -, Member(activesheet, thisworkbook)))"},
      {"Rows.Item", "error: expected 'Count', found 'Item'"},
      {"Columns", "columns"},  // alone it is no object: a variable of that name (Dim columns As Long)
      {"Cells.Find(What \"x\").Row", "error: expected ')', found \"x\""},
      {"Cells.Find().Row", "error: Cells.Find requires its What argument"},
      {"Cells.Find(, 1).Row", "error: Cells.Find requires its What argument"},
      {"Cells.Find(What:=1, MatchCase:=True, What:=2).Column", "error: Cells.Find: argument 'what' given twice"},
      {"Cells.Find(Where:=1).Row", "error: Cells.Find has no argument named 'where'"},
      {"Cells.Find(1, 2, 3, 4, 5, 6, 7, 8, 9, 10).Row", "error: Cells.Find takes at most 9 arguments"},
      {"Range(addr).Value", "error: Range(...) takes a text literal: use Cells(i, 4) or a literal address"},
      {"Worksheets().Name", "error: expected a sheet name or index, found ')'"},
      {"ws.Range(x)", "error: Range(...) takes a text literal: use Cells(i, 4) or a literal address"},
      {"Workbooks(\"b\").Path",
       "error: expected Worksheets(...)/Sheets(...) after Workbooks(...), found 'Path'"},
      {"Workbooks().Name", "error: expected a sheet name or index, found ')'"},
      {"Application.Max(1, 2)", "error: Application.Max(...) is not supported: use WorksheetFunction.Max(...)"},
      {"WorksheetFunction.Sum", "error: expected '(', found end of the module"},
      {"Err + Number", "error: expected '.', found '+'"},
  });
}

// The tables see message text alone, so this calls parse_sheet_reference directly. Position 0
// after the failure means the ')' has not been consumed and is still the next token for the
// caller. The ASSERT lines guard what follows them: list is dereferenced only if lexing worked,
// and r.error() is read only if parsing failed.
TEST(ObjectModelExpr, SheetReferenceLeavesAnOffendingTokenInPlace) {
  auto list = lex_vba_source(")");
  ASSERT_TRUE(list);
  ParserCursor c(*list);
  ExprPool pool;
  auto r = parse_sheet_reference(c, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "expected a sheet name or index, found ')'");
  EXPECT_EQ(c.position(), 0u);
}

}  // namespace
}  // namespace vorpane
