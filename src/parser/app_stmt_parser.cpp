#include "parser/app_stmt_parser.h"

#include "parser/decl_stmt_parser.h"
#include "parser/expr_parser.h"
#include "parser/object_model_expr.h"
#include "parser/object_model_stmt_parser.h"
#include "parser/parse_try.h"
#include "parser/refused_syntax.h"
#include "parser/stmt_parser.h"

#include <fmt/format.h>

namespace vorpane {

std::string row_column_member_message(std::string_view word, std::string_view member) {
  return fmt::format("{}({{index}}).{} is not implemented", word, member);
}

Result<Stmt> parse_row_column_statement(ParserCursor& c, SyntaxTree& tree, bool columns) {
  const std::string_view word = columns ? "columns" : "rows";
  VP_TRY(c.expect_keyword(word));
  VP_TRY(c.expect_token(TokenKind::LParen));
  VP_TRY_ASSIGN(ExprId index, parse_expression(c, tree.exprs));
  VP_TRY(c.expect_token(TokenKind::RParen));
  if (c.at(TokenKind::Dot) && (c.keyword_at(1, "select") || c.keyword_at(1, "activate") || c.keyword_at(1, "copy") ||
                               c.keyword_at(1, "pastespecial") || style_write_ahead(c) || c.keyword_at(1, "borders") ||
                               c.keyword_at(1, "borderaround"))) {
    // Rows(2).Select: the lines become the selection, as any range's Select makes them;
    // Columns("B").Font.Bold = True, Columns("B").Borders(xlEdgeLeft).LineStyle = v: the lines
    // take the format; Columns("B").Copy Columns("D"): the lines are copied, or pasted onto, as any
    // range is.
    ExprPool& pool = tree.exprs;
    if (auto sheet = sheet_object(pool, pool.leaf(ExprKind::ActiveSheetName))) {
      const size_t mark = pool.id_mark();
      pool.push_id(index);
      return parse_object_chain_statement(c, tree, sheet_member_call_object(pool, *sheet, word, pool.commit_ids(mark)));
    }
  }
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY_ASSIGN(std::string_view p, c.expect_identifier());
  Stmt s;
  s.e[0] = index;
  s.f[0] = columns ? 1 : 0;
  if (p == "delete") {
    s.kind = StmtKind::RowColumnDelete;  // nothing after .Delete is skipped
    return s;
  }
  if (p == "insert") {
    skip_to_line_end(c);  // Shift:= and whatever else the line holds
    s.kind = StmtKind::RowColumnInsert;
    return s;
  }
  if ((p == "hidden" || p == "numberformat") && c.at(TokenKind::Eq)) {
    c.advance();
    s.kind = StmtKind::RowColumnPropertyWrite;
    s.e[0] = kNoExpr;
    s.e[1] = index;
    s.t[1] = tree.exprs.add_text(p);
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
    return s;
  }
  return unmodelled_member_stmt(c, tree, columns ? "Columns" : "Rows", p, row_column_member_message(word, p));
}

Result<Stmt> parse_cells_write(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("cells"));
  // Cells.ClearContents, Cells.Font.Size = 10: members of the whole sheet's range.
  if (c.at(TokenKind::Dot)) return parse_object_chain_statement(c, tree, active_sheet_all_cells_object(tree.exprs));
  if (one_argument_ahead(c)) {
    // Cells(n) = v, Cells(n).Value = v: the n-th cell of the sheet, counted along the rows.
    ExprPool& pool = tree.exprs;
    ObjectNode item;
    item.kind = ObjectExprKind::MethodCall;
    item.t[0] = pool.add_text("item");
    item.base_id = active_sheet_all_cells_object(pool);
    VP_TRY_ASSIGN(item.list, parse_parenthesised_arguments(c, pool));
    const ObjectId cell = pool.add(item);
    if (!c.at(TokenKind::Eq)) return parse_object_chain_statement(c, tree, cell);
    c.advance();
    Stmt s = make_stmt(StmtKind::MemberLet);  // the value, the cell's default member
    s.object_id = cell;
    s.t[1] = pool.add_text("value");
    s.list = pool.commit_ids(pool.id_mark());
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  VP_TRY_ASSIGN(CellArgs at, parse_cell_args(c, tree.exprs));
  // Cells(r, c).Formula2 and every member but the value's own: the cell's Range object takes it.
  if (chain_member_follows(c) ||
      (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident) && !c.keyword_at(1, "value") &&
       !c.keyword_at(1, "value2") && !c.keyword_at(1, "formula"))) {
    // Cells(r, c).Offset(0, 1).Value = v, Cells(r, c).Select: members of the cell's Range object.
    return parse_object_chain_statement(c, tree, active_sheet_cells_object(tree.exprs, at.row, at.col));
  }
  Stmt s = make_stmt(StmtKind::CellsWrite);
  s.e[1] = at.row;
  s.e[2] = at.col;
  if (c.at(TokenKind::Dot)) {
    c.advance();
    // .Formula writes as .Value does: a text starting with = is entered as a formula either way.
    if (c.at(TokenKind::Ident) && !c.at_keyword("value") && !c.at_keyword("value2") && !c.at_keyword("formula")) {
      return fail(cells_property_message(c.current().text()));  // the error points at the member
    }
    VP_TRY(c.expect_identifier());
  }
  VP_TRY(c.expect_token(TokenKind::Eq));
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  return s;
}

namespace {

// The objects Application gives that a statement may also name alone: Application.ActiveCell.Value = 1
// is ActiveCell.Value = 1.
bool is_application_object_word(const Token& t) {
  static constexpr std::string_view kWords[] = {"activecell", "selection", "activesheet", "activeworkbook",
                                                "thisworkbook", "worksheets", "sheets", "range", "cells"};
  for (std::string_view w : kWords) {
    if (t.is_word(w)) return true;
  }
  return false;
}

}  // namespace

Result<Stmt> parse_application_statement(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("application"));
  VP_TRY(c.expect_token(TokenKind::Dot));
  if (is_application_object_word(c.current())) return parse_identifier_statement(c, tree);
  VP_TRY_ASSIGN(std::string_view p, c.expect_identifier());
  if (p == "calculation") {
    // The mode is a value (xlCalculationManual, a variable that saved the mode before, -4135),
    // read when the statement runs.
    VP_TRY(c.expect_token(TokenKind::Eq));
    Stmt s = make_stmt(StmtKind::CalculationWrite);
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
    return s;
  }
  if (p == "worksheetfunction") return parse_worksheet_function_statement(c, tree);
  if (!c.at(TokenKind::Eq)) {
    // Methods. Calculate and Wait change nothing a run computes: formulas are recalculated after
    // the run, never during it, and there is nobody to wait for. Any other method fails with 438
    // naming it, or is a no-op when it only changes the screen.
    if (p == "calculate" || p == "wait") {
      Stmt s = unsupported_stmt(tree, fmt::format("Application.{} has no effect while a macro runs", p));
      s.f[1] = static_cast<uint8_t>(UnsupportedRole::ScreenOnly);
      VP_TRY_ASSIGN(s.list, parse_screen_only_operands(c, tree.exprs));
      return s;
    }
    // Application.Goto Range("B5") (or Reference:=Range("B5")) selects the range, as its Select does.
    const size_t named = c.at_keyword("reference") && c.peek_is(1, TokenKind::ColonEq) ? 2 : 0;
    if (p == "goto" && c.keyword_at(named, "range") && c.peek_is(named + 1, TokenKind::LParen) &&
        c.peek_is(named + 2, TokenKind::Str) && c.peek_is(named + 3, TokenKind::RParen)) {
      const std::string address(c.peek(named + 2).text());
      c.skip_to_statement_end();  // Scroll:= changes only the window
      Stmt s = unsupported_stmt(tree, range_member_message("select"));
      s.f[1] = static_cast<uint8_t>(UnsupportedRole::SelectsRange);
      s.t[1] = tree.exprs.add_text(address);
      return s;
    }
    return unmodelled_member_stmt(c, tree, "Application", p, fmt::format("Application.{} only changes the screen", p));
  }
  VP_TRY(c.expect_token(TokenKind::Eq));
  Stmt s = make_stmt(StmtKind::ApplicationPropertyWrite);
  s.t[0] = tree.exprs.add_text(p);
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  return s;
}

Result<Stmt> parse_workbooks_statement(ParserCursor& c, SyntaxTree& tree) {
  ExprPool& pool = tree.exprs;
  VP_TRY(c.expect_keyword("workbooks"));
  if (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident)) {
    c.advance();  // the failure points at the member
    return fail(workbooks_collection_member_message(c.name_as_written(c.position())));
  }
  VP_TRY_ASSIGN(ExprId workbook, parse_parenthesised_sheet_reference(c, pool));
  VP_TRY(c.expect_token(TokenKind::Dot));
  if (!c.at_keyword("worksheets") && !c.at_keyword("sheets")) {
    c.skip_to_statement_end();
    return unsupported_stmt(tree, kWorkbooksMemberMessage);
  }
  c.advance();
  VP_TRY_ASSIGN(ExprId sheet, parse_parenthesised_sheet_reference(c, pool));
  ExprNode ref;
  ref.kind = ExprKind::WorkbookSheetRef;
  ref.e[0] = workbook;
  ref.e[2] = sheet;
  return parse_sheet_statement(c, tree, pool.add(ref));
}

}  // namespace vorpane
