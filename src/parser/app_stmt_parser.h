// Statements that start with a fixed object-model word: Rows(n) / Columns(n) with .Delete or
// .Insert, a write to Cells(r, c), the Application statements, and statements on
// Workbooks(w).Worksheets(s).
#pragma once

#include "parser/parser_cursor.h"
#include "parser/stmt.h"
#include "types/result.h"

#include <string>
#include <string_view>

namespace vorpane {

// Warnings (Unsupported statements).
// "{}({index}).{} is not implemented": the word (rows or columns) and the member; the text
// ({index}) stands literally in the message.
std::string row_column_member_message(std::string_view word, std::string_view member);
inline constexpr std::string_view kWorkbooksMemberMessage =
    "Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)";

// At rows (`columns` false) or columns (`columns` true).
Result<Stmt> parse_row_column_statement(ParserCursor& c, SyntaxTree& tree, bool columns);
// At cells: Cells(r, c)[.Value|.Value2] = e.
Result<Stmt> parse_cells_write(ParserCursor& c, SyntaxTree& tree);
// At application: .Calculation = xl..., .WorksheetFunction.F(...), .p = e.
Result<Stmt> parse_application_statement(ParserCursor& c, SyntaxTree& tree);
// At workbooks: Workbooks(w).Worksheets(s) / .Sheets(s) and a sheet statement.
Result<Stmt> parse_workbooks_statement(ParserCursor& c, SyntaxTree& tree);

}  // namespace vorpane
