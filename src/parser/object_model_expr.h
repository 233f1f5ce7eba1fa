// Recognisers of the Excel object-model forms that expressions support (Cells, Range, sheet- and
// workbook-qualified reads, Rows.Count, Err properties, WorksheetFunction calls, ...). Each builds a
// dedicated node or a synthetic call (see expr.h) or fails with the message of the refused form.
#pragma once

#include "parser/expr.h"
#include "parser/parser_cursor.h"
#include "types/result.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// The synthetic call an Application property read stands for: the prefix, then the property
// (x = Application.Calculation is the call "__application_calculation").
inline constexpr std::string_view kApplicationPropertyCallPrefix = "__application_";

// Messages of the refused forms.
std::string sheet_reference_message(std::string_view found);       // "expected a sheet name or index, found ')'"
std::string unknown_xl_dir_message(std::string_view word);        // "unknown xl_dir: {}"
std::string cells_property_message(std::string_view property);    // "unexpected property after Cells(...): {}"
std::string range_property_message(std::string_view property);    // "unexpected property after Range(...): {}"
std::string sheet_property_message(std::string_view property);    // "unexpected property after sheet reference: {}"
std::string workbooks_member_message(std::string_view found);      // "expected Worksheets(...)/Sheets(...) after Workbooks(...), found 'Path'"

// A Range address as stored: the full Unicode upper-case mapping of the text.
std::string range_address_text(std::string_view address);

// At the token after an opening parenthesis: the expression naming the sheet (its text) or giving
// its position (a number); a closing parenthesis or the end of the statement fails (nothing
// consumed).
Result<ExprId> parse_sheet_reference(ParserCursor& c, ExprPool& pool);
// At "(": the sheet reference and the closing parenthesis, as in Worksheets(s) and Workbooks(w).
Result<ExprId> parse_parenthesised_sheet_reference(ParserCursor& c, ExprPool& pool);
// At "(": a string literal and the closing parenthesis; the literal's text, as written.
Result<std::string_view> parse_parenthesised_text(ParserCursor& c);
// Range's "(literal)", the literal's text as written; anything else between the parentheses fails
// with kRangeTextLiteralMessage, pointing at what stands there.
Result<std::string_view> parse_range_literal(ParserCursor& c);
// At "(": Range("address")'s address, as stored (range_address_text).
Result<std::string> parse_range_address(ParserCursor& c);
// At "(": the two coordinates of Cells(r, c) and the closing parenthesis.
struct CellArgs {
  ExprId row;
  ExprId col;
};
Result<CellArgs> parse_cell_args(ParserCursor& c, ExprPool& pool);
// At rows or columns: Rows.Count / Columns.Count.
Result<ExprId> parse_rows_columns_count(ParserCursor& c, ExprPool& pool);
// At cells: Cells(r, c).Value/.Value2/.End(dir).p, or Cells.Find(name:=e, ...).p.
Result<ExprId> parse_cells_read(ParserCursor& c, ExprPool& pool);
// At range: Range("a"), Range("a").Value/.Value2, Range("a").Offset(r, c).Value.
Result<ExprId> parse_range_read(ParserCursor& c, ExprPool& pool);
// At worksheets or sheets (any identifier is accepted and dropped): W(s) or W.Add(args) then the
// sheet property; with no Dot after it the sheet object, the call kSheetObjectCall(s).
Result<ExprId> parse_worksheets_reference(ParserCursor& c, ExprPool& pool);
// At the add of W.Add: the call kSheetAddCall of its arguments (Before, After, Count, Type, by
// position or by name). Unparenthesised arguments are read only where `bare_arguments` allows them
// (a statement); elsewhere W.Add without parentheses has none.
Result<ExprId> parse_sheets_add(ParserCursor& c, ExprPool& pool, bool bare_arguments);
// At the Dot after a sheet expression `sheet`: .Name/.Index/.Visible, .Range("a")[.Value],
// .Cells(r, c)[.Value].
Result<ExprId> parse_sheet_property(ParserCursor& c, ExprPool& pool, ExprId sheet);
// At the token `at` places ahead: an argument list of exactly one argument ("(3)", not "(1, 2)").
bool one_argument_ahead(const ParserCursor& c, size_t at);
// At the "(" at `at`: the list holds exactly two arguments, both written and by position
// (Offset(1, 2), not Offset(1), Offset(, 2) or Offset(RowOffset:=1)).
bool two_positional_arguments_ahead(const ParserCursor& c, size_t at);
// The index past the parenthesised list that starts at `at` (a "(" token); the end of the line
// stops it.
size_t past_argument_list(const ParserCursor& c, size_t at);
// At "(": a list of exactly one argument follows (Cells(5)).
bool one_argument_ahead(const ParserCursor& c);
// At "(" after a range object: its default member, Item(args), and any members after it, read.
Result<ExprId> parse_default_item_read(ParserCursor& c, ExprPool& pool, ObjectId range);
// At a ".": the path of members that follows (.a.b(1).c): the index past it, how many members it
// has and whether one of them takes an argument list.
struct MemberPathAhead {
  size_t end = 0;
  int steps = 0;
  bool call = false;
};
MemberPathAhead member_path_ahead(const ParserCursor& c);
// The arguments of a Find (Range.Find, Cells.Find) as written, by position or by name, in Find's
// own order (kCellsFindParameters): kNoExpr where one is absent or omitted. Fails for a name Find
// does not take, an argument given twice, too many, or no What; `object` names the caller in the
// messages ("Cells", "Range").
Result<std::array<ExprId, kCellsFindParameters.size()>> find_argument_slots(const ExprPool& pool,
                                                                           std::span<const ExprId> args,
                                                                           std::string_view object);
// At workbooks: Workbooks(w).Name or Workbooks(w).Worksheets(s) followed by a sheet property.
Result<ExprId> parse_workbooks_read(ParserCursor& c, ExprPool& pool);
// At application: Application.WorksheetFunction.F(args).
Result<ExprId> parse_application_expression(ParserCursor& c, ExprPool& pool);
// At worksheetfunction, or at the Dot after it: .F(args) as the call "wsf_f".
Result<ExprId> parse_worksheet_function_call(ParserCursor& c, ExprPool& pool);

// The sheet a sheet reference expression names (ActiveSheetName, WorksheetVar, or the expression
// of Worksheets(x)) as an object expression; none for a workbook-qualified one.
std::optional<ObjectId> sheet_object(ExprPool& pool, ExprId sheet);

// Object expressions of cells: Cells(r, c) of the active sheet, Cells(r, c) and Range("a") of the
// sheet object `sheet` (the address as stored).
ObjectId active_sheet_cells_object(ExprPool& pool, ExprId row, ExprId col);
// Rows(args) or Columns(args) (`member`) of the active sheet.
ObjectId active_sheet_line_object(ExprPool& pool, std::string_view member, IdRange args);
// Cells without an index: every cell of the active sheet (Cells.ClearContents).
ObjectId active_sheet_all_cells_object(ExprPool& pool);
ObjectId sheet_cells_object(ExprPool& pool, ObjectId sheet, ExprId row, ExprId col);
ObjectId sheet_range_object(ExprPool& pool, ObjectId sheet, std::string_view address);
// sheet.member (UsedRange) of the sheet object `sheet`.
ObjectId sheet_member_object(ExprPool& pool, ObjectId sheet, std::string_view member);
// sheet.member(args) (Rows(2), Columns("B:C")) of the sheet object `sheet`.
ObjectId sheet_member_call_object(ExprPool& pool, ObjectId sheet, std::string_view member, IdRange args);

// The object-model entry of parse_primary, at an identifier: the result of the recogniser for the
// word, or nothing when the word (in its context) takes the generic path.
std::optional<Result<ExprId>> parse_object_model_primary(ParserCursor& c, ExprPool& pool);

}  // namespace vorpane
