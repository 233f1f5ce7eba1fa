#include "parser/control_stmt_parser.h"
#include "types/unicode_case.h"

#include "parser/comma_list.h"
#include "parser/expr_parser.h"
#include "parser/object_expr_parser.h"
#include "parser/object_model_expr.h"
#include "parser/object_model_stmt_parser.h"
#include "parser/parse_try.h"
#include "parser/stmt_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vorpane {

std::string expected_case_message() { return "Statements and labels invalid between Select Case and first Case"; }

std::string expected_comparison_message(std::string_view found) {
  return fmt::format("expected a comparison operator after Is, found {}", found);
}

std::string unknown_exit_target_message(std::string_view found) {
  return fmt::format("expected Do, For, Sub, Function or Property after Exit, found {}", found);
}

std::string unexpected_on_error_message(std::string_view found) {
  return fmt::format("expected GoTo or Resume Next after On Error, found {}", found);
}

std::string single_line_if_message() {
  return "an If inside a single-line If must be single-line too: its statements go after Then on the same line";
}

std::string with_member_read_message(std::string_view display) {
  return fmt::format("With-block '.{}' read without assignment has no effect", display);
}

namespace {

bool at_loop_condition(const ParserCursor& c) {
  return c.at_keyword("while") || c.at_keyword("until");
}

// What follows the Then block of a block If or an ElseIf: a further ElseIf clause, an Else block,
// or nothing (an empty block).
Result<StmtBlock> parse_else_part(ParserCursor& c, SyntaxTree& tree) {
  if (c.at_keyword("else")) {
    c.advance();
    VP_TRY(c.expect_end_of_statement());
    return parse_block_until(c, tree, BlockEnd::EndIf);
  }
  return StmtBlock{};
}

// The body and closing line of a With block whose target is read.
Result<Stmt> finish_with_block(ParserCursor& c, SyntaxTree& tree, Stmt s) {
  VP_TRY(c.expect_end_of_statement());
  VP_TRY_ASSIGN(s.b[0], parse_block_until(c, tree, BlockEnd::EndWith));
  VP_TRY(c.expect_end_keyword("with"));
  c.skip_newlines();
  return s;
}

// The source line the cursor stands on, without its indentation and line break.
std::string_view current_source_line(const ParserCursor& c) {
  const std::string_view source = c.source();
  const size_t at = std::min<size_t>(c.current_span().start, source.size());
  const size_t before = at == 0 ? std::string_view::npos : source.rfind('\n', at - 1);
  size_t start = before == std::string_view::npos ? 0 : before + 1;
  size_t end = source.find('\n', at);
  if (end == std::string_view::npos) end = source.size();
  while (start < end && (source[start] == ' ' || source[start] == '\t')) ++start;
  while (end > start && (source[end - 1] == '\r' || source[end - 1] == ' ' || source[end - 1] == '\t')) --end;
  return source.substr(start, end - start);
}

// A With line no target form describes: its text is kept for the failure it raises when it runs,
// unless the subject is only a look of the cells or the page (With Range("A1").Font, With
// Selection.Borders(xlEdgeBottom), With ActiveSheet.PageSetup), whose member writes change nothing
// but the screen. The body is still parsed and kept.
Result<Stmt> finish_unmodeled_with(ParserCursor& c, SyntaxTree& tree) {
  bool screen_only = false;
  for (size_t k = 0;; ++k) {
    const Token& t = c.peek(k);
    if (t.is(TokenKind::Newline) || t.is(TokenKind::Eof) || t.is(TokenKind::Colon)) break;
    if (t.is(TokenKind::Ident) && is_screen_only_member(t.text())) screen_only = true;
  }
  const std::string_view line = current_source_line(c);
  c.skip_line();
  Stmt s = make_stmt(StmtKind::With);
  s.f[0] = static_cast<uint8_t>(WithTargetKind::Unmodeled);
  s.f[1] = screen_only ? 1 : 0;  // read by the With target
  s.t[0] = tree.exprs.add_text(line);
  VP_TRY_ASSIGN(s.b[0], parse_block_until(c, tree, BlockEnd::EndWith));
  VP_TRY(c.expect_end_keyword("with"));
  c.skip_newlines();
  return s;
}

Result<Stmt> parse_with_object(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY_ASSIGN(std::optional<ObjectId> object, parse_object_expression(c, tree.exprs));
  // With Range("A1").Font, With Selection.Interior: the formatting of the cells, whose members the
  // block writes and reads (the group in t[1]).
  TextRef style_group;
  if (object && at_statement_end(c)) {
    // With Selection.Font: the name's formatting member, read as one step.
    const ObjectNode node = tree.exprs.object(*object);
    const std::string_view member = node.kind == ObjectExprKind::Member ? tree.exprs.text(node.t[0]) : "";
    if ((member == "font" || member == "interior") && node.base_id == kNoObject && node.t[1].present()) {
      style_group = node.t[0];
      const std::string name(tree.exprs.text(node.t[1]));  // the pool's texts grow below
      object = object_root(tree.exprs, ObjectExprKind::Variable, name);
    }
  }
  if (object && c.at(TokenKind::Dot) && (c.keyword_at(1, "font") || c.keyword_at(1, "interior")) &&
      (c.peek_is(2, TokenKind::Newline) || c.peek_is(2, TokenKind::Colon) || c.peek_is(2, TokenKind::Eof))) {
    c.advance();
    style_group = tree.exprs.add_text(c.advance().text());
  }
  // A subject that goes on past the object form (With ws.Range("A1").Borders(1)) is not modelled.
  if (!object || !at_statement_end(c)) return finish_unmodeled_with(c, tree);
  Stmt s = make_stmt(StmtKind::With);
  s.f[0] = static_cast<uint8_t>(WithTargetKind::Object);
  s.object_id = *object;
  s.t[1] = style_group;
  return finish_with_block(c, tree, s);
}

// `path` is a WithMemberWrite without its value; `display` names it in the warning.
Result<Stmt> finish_with_member_write(ParserCursor& c, SyntaxTree& tree, Stmt path,
                                      std::string_view display) {
  if (!c.at(TokenKind::Eq)) {
    c.skip_to_statement_end();
    // .Range("A1:B2").ClearContents, .Cells(1, 1).Copy: a method of the cells, run without a value.
    if (path.with_path() != WithPathKind::Members && path.members().count != 0) return path;
    return unsupported_stmt(tree, with_member_read_message(display));
  }
  c.advance();
  VP_TRY_ASSIGN(path.e[0], parse_expression(c, tree.exprs));
  return path;
}

}  // namespace

namespace {

// True at a statement start (the token after a line break or a colon, or the first token).
bool starts_statement_at(const ParserCursor& c, size_t k) {
  if (c.position() + k == 0) return true;
  const Token& before = c.peek(k - 1);  // k >= 1 here: the scan starts past the If's colon
  return before.is(TokenKind::Newline) || before.is(TokenKind::Colon);
}

// At the colon right after an If's Then: whether this If is a block, closed by an End If of its
// own. The rest of the procedure is read line by line: an If whose Then ends its line opens a
// block and the next End If closes it; an End If that closes none of those belongs to this If or
// to an If block around it. This If is a block only when there are more such End Ifs than
// enclosing If blocks; otherwise the statements after the colon are the single-line form's.
bool then_colon_opens_block(const ParserCursor& c) {
  size_t enclosing = 0;
  for (const OpenBlock& open : c.open_blocks()) enclosing += open.kind == OpenBlockKind::If ? 1 : 0;
  if (enclosing > 0) --enclosing;  // this If's own entry
  size_t depth = 0;
  size_t outer_closes = 0;
  for (size_t k = 1;; ++k) {
    const Token& t = c.peek(k);
    if (t.is(TokenKind::Eof)) break;
    if (!t.is(TokenKind::Ident) || !starts_statement_at(c, k)) continue;
    if (t.is_word("end")) {
      const Token& what = c.peek(k + 1);
      if (what.is_word("if")) {
        if (depth > 0) {
          --depth;
        } else {
          ++outer_closes;
        }
      } else if (what.is_word("sub") || what.is_word("function") || what.is_word("property")) {
        break;
      }
    } else if (t.is_word("if")) {
      size_t j = k + 1;
      while (!c.peek(j).is(TokenKind::Eof) && !c.peek(j).is(TokenKind::Newline) && !c.peek(j).is_word("then")) ++j;
      if (c.peek(j).is_word("then") && (c.peek(j + 1).is(TokenKind::Newline) || c.peek(j + 1).is(TokenKind::Eof))) {
        ++depth;
      }
    }
  }
  return outer_closes > enclosing;
}

// The branches of a single-line If after its Then, up to the end of the line (not consumed). An Else
// belongs to the nearest If before it that has none yet, so an If nested in a branch takes the
// Else that follows it.
Result<void> parse_single_line_branches(ParserCursor& c, SyntaxTree& tree, Stmt& s) {
  VP_TRY_ASSIGN(s.b[0], parse_single_line_branch(c, tree));
  if (c.at_keyword("else")) {
    c.advance();
    VP_TRY_ASSIGN(s.b[1], parse_single_line_branch(c, tree));
  }
  return {};
}

// A single-line If inside a branch of another (`Else If d Then b`): the rest of the line is its.
Result<Stmt> parse_nested_single_line_if(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.enter_nesting());
  NestingScope scope(c);
  VP_TRY(c.expect_keyword("if"));
  Stmt s = make_stmt(StmtKind::If);
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  VP_TRY(c.expect_keyword("then"));
  if (at_statement_end(c)) return fail(single_line_if_message());
  VP_TRY(parse_single_line_branches(c, tree, s));
  return s;
}

}  // namespace

Result<Stmt> parse_if(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("if"));
  Stmt s = make_stmt(StmtKind::If);
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  VP_TRY(c.expect_keyword("then"));
  // "If x Then: y = 1" is the single-line form whose first statement is empty, unless an End If
  // of its own follows (then the colon only ends the If line of a block).
  if (c.at(TokenKind::Colon) && !then_colon_opens_block(c)) {
    while (c.at(TokenKind::Colon)) c.advance();
  }
  if (!at_statement_end(c)) {  // single-line form
    VP_TRY(parse_single_line_branches(c, tree, s));
    VP_TRY(c.expect_end_of_statement());
    return s;
  }
  VP_TRY(c.expect_end_of_statement());
  VP_TRY_ASSIGN(s.b[0], parse_block_until(c, tree, BlockEnd::Else));
  VP_TRY_ASSIGN(s.list, parse_else_if_clauses(c, tree));
  VP_TRY_ASSIGN(s.b[1], parse_else_part(c, tree));
  VP_TRY(c.expect_end_keyword("if"));
  c.skip_newlines();
  return s;
}

Result<IdRange> parse_else_if_clauses(ParserCursor& c, SyntaxTree& tree) {
  auto& entries = tree.stmts.entry_list();
  const size_t mark = entries.mark();
  while (c.at_else_if()) {
    auto clause = parse_else_if_clause(c, tree);
    if (!clause) {
      entries.drop(mark);
      return fail(std::move(clause.error()));
    }
    entries.push(*clause);
  }
  const StmtBlock clauses = tree.stmts.commit_block(mark);
  return IdRange{clauses.first, clauses.count};
}

Result<StmtEntry> parse_else_if_clause(ParserCursor& c, SyntaxTree& tree) {
  const uint32_t start = c.current_span().start;
  if (c.at_keyword("elseif")) {
    c.advance();
  } else {
    c.advance();
    c.advance();
  }
  Stmt s = make_stmt(StmtKind::If);
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  VP_TRY(c.expect_keyword("then"));
  const uint32_t end = c.span_at(c.position() - 1).end;
  VP_TRY(c.expect_end_of_statement());
  VP_TRY_ASSIGN(s.b[0], parse_block_until(c, tree, BlockEnd::Else));
  return StmtEntry{s, start, end};
}

Result<StmtBlock> parse_single_line_branch(ParserCursor& c, SyntaxTree& tree) {
  auto& entries = tree.stmts.entry_list();
  const size_t mark = entries.mark();
  for (;;) {
    auto entry = parse_single_line_statement(c, tree);
    if (!entry) {
      entries.drop(mark);
      return fail(std::move(entry.error()));
    }
    entries.push(*entry);
    if (!c.at(TokenKind::Colon)) break;
    while (c.at(TokenKind::Colon)) c.advance();
    if (c.at(TokenKind::Newline) || c.at(TokenKind::Eof) || c.at_keyword("else")) break;
  }
  return tree.stmts.commit_block(mark);
}

Result<StmtEntry> parse_single_line_statement(ParserCursor& c, SyntaxTree& tree) {
  const uint32_t start = c.current_span().start;
  Stmt s;
  if (c.at_keyword("if") && !c.peek_is(1, TokenKind::Eq)) {
    VP_TRY_ASSIGN(s, parse_nested_single_line_if(c, tree));
  } else if (c.at(TokenKind::Ident)) {
    VP_TRY_ASSIGN(s, parse_identifier_statement(c, tree));
  } else if (c.at(TokenKind::Dot)) {
    VP_TRY_ASSIGN(s, parse_with_member_statement(c, tree));
  } else {
    while (!c.at_keyword("else") && !at_statement_end(c)) c.advance();
    s = unsupported_stmt(tree, kSingleLineBranchWarning);
  }
  note_unsupported_text(c, tree, s, start);
  return StmtEntry{s, start, c.current_span().start};
}

Result<Stmt> parse_for(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("for"));
  Stmt s = make_stmt(StmtKind::ForNext);
  VP_TRY_ASSIGN(std::string_view variable, c.expect_identifier());
  s.t[0] = tree.exprs.add_text(variable);
  VP_TRY(c.expect_token(TokenKind::Eq));
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  VP_TRY(c.expect_keyword("to"));
  VP_TRY_ASSIGN(s.e[1], parse_expression(c, tree.exprs));
  if (c.at_keyword("step")) {
    c.advance();
    VP_TRY_ASSIGN(s.e[2], parse_expression(c, tree.exprs));
  }
  VP_TRY(c.expect_end_of_statement());
  VP_TRY_ASSIGN(s.b[0], parse_block_until(c, tree, BlockEnd::Next));
  VP_TRY(c.expect_keyword("next"));
  if (c.at(TokenKind::Ident)) c.advance();  // the loop variable; not checked
  c.skip_newlines();
  return s;
}

namespace {

bool ends_statement(const Token& t) {
  return t.is(TokenKind::Newline) || t.is(TokenKind::Eof) || t.is(TokenKind::Colon);
}

// The source of a For Each that is one name, or a name's .Keys / .Items (with or without "()").
bool for_each_source_is_a_name(const ParserCursor& c) {
  if (!c.at(TokenKind::Ident)) return false;
  if (ends_statement(c.peek(1))) return true;
  if (!c.peek_is(1, TokenKind::Dot) || !(c.keyword_at(2, "items") || c.keyword_at(2, "keys"))) return false;
  return ends_statement(c.peek(3)) ||
         (c.peek_is(3, TokenKind::LParen) && c.peek_is(4, TokenKind::RParen) && ends_statement(c.peek(5)));
}

}  // namespace

Result<Stmt> parse_for_each(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("for"));
  VP_TRY(c.expect_keyword("each"));
  Stmt s = make_stmt(StmtKind::ForEach);
  VP_TRY_ASSIGN(std::string_view variable, c.expect_identifier());
  s.t[0] = tree.exprs.add_text(variable);
  VP_TRY(c.expect_keyword("in"));
  // Range("a") alone; Range("a").Offset(0, 1) and other members take the expression road below.
  const bool range_alone = c.at_keyword("range") && !c.peek_is(4, TokenKind::Dot);
  if (range_alone) {
    c.advance();
    VP_TRY_ASSIGN(std::string address, parse_range_address(c));
    s.t[1] = tree.exprs.add_text(address);
    s.f[0] = static_cast<uint8_t>(ForEachSourceKind::Range);
  } else if ((c.at_keyword("thisworkbook") || c.at_keyword("activeworkbook")) && c.peek_is(1, TokenKind::Dot) &&
             (c.keyword_at(2, "worksheets") || c.keyword_at(2, "sheets"))) {
    c.advance();
    c.advance();
    s.t[1] = tree.exprs.add_text(c.advance().text());
    s.f[0] = static_cast<uint8_t>(ForEachSourceKind::Worksheets);
  } else if (!for_each_source_is_a_name(c)) {
    // For Each x In Split(s, ","), Array(...), ws.Range("A1:A3"), r.Cells ...: the expression is
    // evaluated when the loop starts (a Range object, a Collection, or an array of values).
    s.t[1] = tree.exprs.add_text(c.current().text());
    s.f[0] = static_cast<uint8_t>(ForEachSourceKind::Variable);
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  } else {
    VP_TRY_ASSIGN(std::string_view name, c.expect_identifier());
    s.t[1] = tree.exprs.add_text(name);
    s.f[0] = static_cast<uint8_t>(ForEachSourceKind::Variable);
    if (c.at(TokenKind::Dot) && (c.keyword_at(1, "items") || c.keyword_at(1, "keys"))) {
      c.advance();
      const bool items = c.advance().is_word("items");
      s.f[0] = static_cast<uint8_t>(items ? ForEachSourceKind::Items : ForEachSourceKind::Keys);
      if (c.at(TokenKind::LParen) && c.peek_is(1, TokenKind::RParen)) {  // d.Keys()
        c.advance();
        c.advance();
      }
    }
  }
  VP_TRY(c.expect_end_of_statement());
  VP_TRY_ASSIGN(s.b[0], parse_block_until(c, tree, BlockEnd::Next));
  VP_TRY(c.expect_keyword("next"));
  if (c.at(TokenKind::Ident)) c.advance();
  c.skip_newlines();
  return s;
}

Result<Stmt> parse_do_loop(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("do"));
  Stmt s = make_stmt(StmtKind::DoLoop);
  if (at_loop_condition(c)) {
    VP_TRY_ASSIGN(LoopCondition pre, parse_loop_condition(c, tree));
    s.f[0] = static_cast<uint8_t>(pre.kind);
    s.e[0] = pre.condition;
  }
  VP_TRY(c.expect_end_of_statement());
  VP_TRY_ASSIGN(s.b[0], parse_block_until(c, tree, BlockEnd::Loop));
  VP_TRY(c.expect_keyword("loop"));
  if (at_loop_condition(c)) {
    VP_TRY_ASSIGN(LoopCondition post, parse_loop_condition(c, tree));
    s.f[1] = static_cast<uint8_t>(post.kind);
    s.e[1] = post.condition;
  }
  c.skip_newlines();
  return s;
}

Result<Stmt> parse_while_wend(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("while"));
  Stmt s = make_stmt(StmtKind::DoLoop);
  s.f[0] = static_cast<uint8_t>(LoopConditionKind::While);
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  VP_TRY(c.expect_end_of_statement());
  VP_TRY_ASSIGN(s.b[0], parse_block_until(c, tree, BlockEnd::Wend));
  VP_TRY(c.expect_keyword("wend"));
  c.skip_newlines();
  return s;
}

Result<LoopCondition> parse_loop_condition(ParserCursor& c, SyntaxTree& tree) {
  LoopCondition cond;
  cond.kind = c.advance().is_word("until") ? LoopConditionKind::Until : LoopConditionKind::While;
  VP_TRY_ASSIGN(cond.condition, parse_expression(c, tree.exprs));
  return cond;
}

Result<Stmt> parse_select_case(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("select"));
  VP_TRY(c.expect_keyword("case"));
  Stmt s = make_stmt(StmtKind::SelectCase);
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  VP_TRY(c.expect_end_of_statement());

  auto& arms = tree.stmts.arm_list();
  const size_t mark = arms.mark();
  auto failed = [&](std::string message) {
    arms.drop(mark);
    return fail(std::move(message));
  };
  for (c.skip_newlines(); !c.at_end_select(); c.skip_newlines()) {
    if (!c.at_keyword("case")) {
      if (std::optional<Failure> misplaced = misplaced_block_end(c)) return failed(std::move(misplaced->error()));
      return failed(expected_case_message());
    }
    c.advance();
    if (c.at_keyword("else")) {
      c.advance();
      if (auto r = c.expect_end_of_statement(); !r) return failed(std::move(r.error()));
      auto body = parse_block_until(c, tree, BlockEnd::Case);
      if (!body) return failed(std::move(body.error()));
      s.b[1] = *body;  // a later Case Else replaces an earlier one
      continue;
    }
    CaseArm arm;
    auto tests = parse_case_tests(c, tree);
    if (!tests) return failed(std::move(tests.error()));
    arm.tests = *tests;
    if (auto r = c.expect_end_of_statement(); !r) return failed(std::move(r.error()));
    auto body = parse_block_until(c, tree, BlockEnd::Case);
    if (!body) return failed(std::move(body.error()));
    arm.body = *body;
    arms.push(arm);
  }
  s.list = arms.commit(mark);
  VP_TRY(c.expect_end_keyword("select"));
  c.skip_newlines();
  return s;
}

Result<IdRange> parse_case_tests(ParserCursor& c, SyntaxTree& tree) {
  return parse_comma_list(c, tree.stmts.test_list(), [&] { return parse_case_test(c, tree); });
}

Result<CaseTest> parse_case_test(ParserCursor& c, SyntaxTree& tree) {
  CaseTest test;
  if (c.at_keyword("is")) {
    c.advance();
    const TokenKind k = c.current().kind();
    if (k < TokenKind::Eq || k > TokenKind::Ge) return fail(expected_comparison_message(c.shown_current()));
    c.advance();
    test.kind = CaseTestKind::Is;
    test.op = static_cast<BinaryOp>(static_cast<uint8_t>(k) + 3);
    VP_TRY_ASSIGN(test.e[0], parse_expression(c, tree.exprs));
    return test;
  }
  VP_TRY_ASSIGN(test.e[0], parse_expression(c, tree.exprs));
  if (c.at_keyword("to")) {
    c.advance();
    test.kind = CaseTestKind::Range;
    VP_TRY_ASSIGN(test.e[1], parse_expression(c, tree.exprs));
  }
  return test;
}

namespace {

// Whether the name at `k` is a member that gives cells or sheets of the object before it.
bool leads_to_cells_or_sheets(const ParserCursor& c, size_t k) {
  static constexpr std::string_view kMembers[] = {"range",     "cells",        "rows",       "columns",
                                                  "offset",    "resize",       "entirerow",  "entirecolumn",
                                                  "usedrange", "currentregion", "worksheets", "sheets",
                                                  "end"};
  if (!c.peek_is(k, TokenKind::Ident)) return false;
  const std::string_view word = c.peek(k).text();
  return std::find(std::begin(kMembers), std::end(kMembers), word) != std::end(kMembers);
}

}  // namespace

Result<Stmt> parse_with(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("with"));

  // With Cells(5), With Cells(2, 3).Font: any other form of Cells is an object expression.
  const auto plain_cells_target = [&] {
    if (one_argument_ahead(c, 1)) return false;
    const size_t past = past_argument_list(c, 1);
    return c.peek_is(past, TokenKind::Newline) || c.peek_is(past, TokenKind::Colon) || c.peek_is(past, TokenKind::Eof);
  };
  if (c.at_keyword("cells") && c.peek_is(1, TokenKind::LParen) && !plain_cells_target()) {
    return parse_with_object(c, tree);
  }
  if (c.at_keyword("cells") && c.peek_is(1, TokenKind::LParen)) {
    c.advance();
    VP_TRY_ASSIGN(CellArgs at, parse_cell_args(c, tree.exprs));
    Stmt s = make_stmt(StmtKind::With);
    s.f[0] = static_cast<uint8_t>(WithTargetKind::Cells);
    s.e[1] = at.row;
    s.e[2] = at.col;
    return finish_with_block(c, tree, s);
  }
  if (c.at_keyword("range") || c.at_keyword("union")) return parse_with_object(c, tree);
  if (c.at_keyword("worksheets") || c.at_keyword("sheets")) {
    // With Worksheets(2), With Sheets(name): the sheet object, as With ThisWorkbook.Worksheets(x).
    // With Worksheets("Data").Range("A1"): the sheet's member, as any object form.
    if (c.peek_is(1, TokenKind::LParen) &&
        !(c.peek_is(2, TokenKind::Str) && c.peek_is(3, TokenKind::RParen) && !c.peek_is(4, TokenKind::Dot))) {
      return parse_with_object(c, tree);
    }
    c.advance();
    if (!c.at(TokenKind::LParen)) return finish_unmodeled_with(c, tree);
    Stmt s = make_stmt(StmtKind::WithSheet);
    VP_TRY_ASSIGN(std::string_view sheet, parse_parenthesised_text(c));
    s.t[0] = tree.exprs.add_text(unicode_to_lower(sheet));
    VP_TRY(c.expect_end_of_statement());
    VP_TRY_ASSIGN(s.b[0], parse_block_until(c, tree, BlockEnd::EndWith));
    VP_TRY(c.expect_end_keyword("with"));
    c.skip_newlines();
    return s;
  }
  const bool item_call_after_dot = c.keyword_at(1, "item") && c.peek_is(2, TokenKind::LParen);
  if (c.at_keyword("application") && c.peek_is(1, TokenKind::Dot) && c.keyword_at(2, "worksheetfunction") &&
      (c.peek_is(3, TokenKind::Colon) || c.peek_is(3, TokenKind::Newline) || c.peek_is(3, TokenKind::Eof))) {
    // With Application.WorksheetFunction is With WorksheetFunction.
    c.advance();
    c.advance();
    Stmt s = make_stmt(StmtKind::With);
    s.f[0] = static_cast<uint8_t>(WithTargetKind::Variable);
    s.t[0] = tree.exprs.add_text(c.advance().text());
    return finish_with_block(c, tree, s);
  }
  if (c.at(TokenKind::Ident)) {
    // v(...), v.Item(...) and the members that lead to cells or sheets (With ActiveSheet.Range("A1:B1"),
    // With ws.Cells(1, 2), With ThisWorkbook.Worksheets("Data")); other members stay unmodelled.
    const bool object_member = c.peek_is(1, TokenKind::Dot) &&
                               (c.keyword_at(2, "item") || c.keyword_at(2, "range") || c.keyword_at(2, "cells") ||
                                c.keyword_at(2, "worksheets") || c.keyword_at(2, "sheets")) &&
                               c.peek_is(3, TokenKind::LParen);
    // With Selection.Font, With r.Interior: the formatting of the cells the name holds.
    const bool style_group = c.peek_is(1, TokenKind::Dot) && (c.keyword_at(2, "font") || c.keyword_at(2, "interior")) &&
                             (c.peek_is(3, TokenKind::Colon) || c.peek_is(3, TokenKind::Newline) ||
                              c.peek_is(3, TokenKind::Eof));
    if (c.peek_is(1, TokenKind::LParen) || object_member || style_group ||
        (c.peek_is(1, TokenKind::Dot) && c.keyword_at(2, "usedrange"))) {
      return parse_with_object(c, tree);
    }
    if (c.peek_is(1, TokenKind::Colon) || c.peek_is(1, TokenKind::Newline) ||
        c.peek_is(1, TokenKind::Eof)) {
      Stmt s = make_stmt(StmtKind::With);
      s.f[0] = static_cast<uint8_t>(WithTargetKind::Variable);
      s.t[0] = tree.exprs.add_text(c.advance().text());
      return finish_with_block(c, tree, s);
    }
  } else if (c.at(TokenKind::Dot) && (item_call_after_dot || leads_to_cells_or_sheets(c, 1))) {
    // With .Range("A1:B2") inside With ws: the member of the outer With's object.
    return parse_with_object(c, tree);
  }
  return finish_unmodeled_with(c, tree);
}

namespace {

// At a name followed by an argument list: a member that leads to other cells follows the list
// (Offset, Resize, EntireRow, ..., or any member with arguments of its own).
bool navigation_after_list(const ParserCursor& c) {
  size_t at = 1;
  for (int depth = 0;; ++at) {
    const Token& t = c.peek(at);
    if (t.is(TokenKind::Newline) || t.is(TokenKind::Eof)) return false;
    if (t.is(TokenKind::LParen)) ++depth;
    if (t.is(TokenKind::RParen) && --depth == 0) break;
  }
  if (!c.peek_is(at + 1, TokenKind::Dot) || !c.peek_is(at + 2, TokenKind::Ident)) return false;
  static constexpr std::string_view kNavigation[] = {"offset", "resize", "entirerow", "entirecolumn", "rows",
                                                     "columns", "cells", "item", "range", "end", "currentregion"};
  const std::string_view member = c.peek(at + 2).text();
  for (std::string_view n : kNavigation) {
    if (n == member) return true;
  }
  // A method with arguments, in parentheses or not (.Range("A1:B4").Sort Key1:=.Range("B1")).
  const Token& next = c.peek(at + 3);
  return !(next.is(TokenKind::Eq) || next.is(TokenKind::Dot) || next.is(TokenKind::Colon) ||
           next.is(TokenKind::Newline) || next.is(TokenKind::Eof));
}

}  // namespace

Result<Stmt> parse_with_member_statement(ParserCursor& c, SyntaxTree& tree) {
  c.advance();  // the dot
  if (!c.at(TokenKind::Ident)) {
    c.skip_to_statement_end();
    return unsupported_stmt(tree, kWithDottedWarning);
  }
  ExprPool& pool = tree.exprs;
  const std::string_view m = c.current().text();
  const bool lparen_next = c.peek_is(1, TokenKind::LParen);

  if ((m == "range" || m == "cells") && lparen_next && navigation_after_list(c)) {
    // .Cells(1, 1).Offset(1, 0).Value = v: the members of the With object's cells.
    c.advance();
    VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
    return parse_object_chain_statement(c, tree, object_root(pool, ObjectExprKind::MethodCall, m, std::nullopt, args));
  }
  if (m == "range" && lparen_next) {
    c.advance();
    Stmt s = make_stmt(StmtKind::WithMemberWrite);
    s.f[0] = static_cast<uint8_t>(WithPathKind::Range);
    VP_TRY_ASSIGN(std::string_view address, parse_range_literal(c));
    s.t[0] = pool.add_text(address);
    s.list = parse_member_path(c, pool);
    return finish_with_member_write(c, tree, s, "range");
  }
  if (m == "cells" && lparen_next) {
    c.advance();
    VP_TRY_ASSIGN(CellArgs at, parse_cell_args(c, pool));
    Stmt s = make_stmt(StmtKind::WithMemberWrite);
    s.f[0] = static_cast<uint8_t>(WithPathKind::Cells);
    s.e[1] = at.row;
    s.e[2] = at.col;
    s.list = parse_member_path(c, pool);
    return finish_with_member_write(c, tree, s, "cells");
  }
  if (m == "add" || m == "remove") {
    c.advance();
    return parse_add_remove_statement(c, tree, std::nullopt, m);
  }
  const Token& after = c.peek(1);
  if (after.is(TokenKind::Colon) || after.is(TokenKind::Newline) || after.is(TokenKind::Eof)) {
    // .Method alone runs on the With object (.ClearContents on a range, .Activate on a sheet, a
    // class Sub); on a record or an unmodelled subject it stays the skipped read it looks like.
    Stmt s = make_stmt(StmtKind::ObjectMethodCall);
    s.t[1] = pool.add_text(c.advance().text());
    return s;
  }
  if (after.is(TokenKind::Eq) || after.is(TokenKind::Dot)) {
    Stmt s = make_stmt(StmtKind::WithMemberWrite);
    s.f[0] = static_cast<uint8_t>(WithPathKind::Members);
    const std::string_view first = c.advance().text();
    std::string display(first);
    s.list = parse_dotted_names(c, pool, first, &display);
    return finish_with_member_write(c, tree, s, display);
  }
  c.advance();
  if (lparen_next) {
    VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
    if (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident)) {
      // .Offset(1, 0).Value = v: the members of what the With object's member gives.
      return parse_object_chain_statement(c, tree, object_root(pool, ObjectExprKind::MethodCall, m, std::nullopt, args));
    }
    Stmt s = make_stmt(StmtKind::ObjectMethodCall);
    s.t[1] = pool.add_text(m);
    s.list = args;
    if (!c.at(TokenKind::Eq)) return s;
    c.advance();
    s.kind = StmtKind::MemberLet;
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  Stmt s = make_stmt(StmtKind::ObjectMethodCall);
  s.t[1] = pool.add_text(m);
  VP_TRY_ASSIGN(s.list, parse_call_arguments(c, pool));
  if (!c.at(TokenKind::Eq)) return s;
  c.advance();
  s.kind = StmtKind::MemberLet;
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
  return s;
}

Result<Stmt> parse_exit(ParserCursor& c, SyntaxTree&) {
  VP_TRY(c.expect_keyword("exit"));
  static constexpr std::pair<std::string_view, StmtKind> kTargets[] = {
      {"for", StmtKind::ExitFor},
      {"do", StmtKind::ExitDo},
      {"sub", StmtKind::ExitSub},
      {"function", StmtKind::ExitFunction},
  };
  for (const auto& [word, kind] : kTargets) {
    if (c.at_keyword(word)) {
      c.advance();
      return make_stmt(kind);
    }
  }
  if (c.at_keyword("property")) {
    c.advance();
    Stmt s = make_stmt(StmtKind::ExitSub);
    s.f[0] = 1;
    return s;
  }
  // Not consumed, so that the error points at the word.
  return fail(unknown_exit_target_message(c.shown_current()));
}

std::optional<std::string> line_label_at(const ParserCursor& c) {
  const Token& t = c.current();
  if (t.is(TokenKind::Ident)) return std::string(t.text());
  // A line number is a whole number written without a type character; it names its line as a
  // label does, by its digits.
  if (t.is(TokenKind::Int) && t.suffix() == 0 && t.int_value() >= 0) return fmt::format("{}", t.int_value());
  return std::nullopt;
}

Result<Stmt> parse_goto(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("goto"));
  const std::optional<std::string> label = line_label_at(c);
  if (!label) return fail(c.expect_identifier().error());
  c.advance();
  Stmt s = make_stmt(StmtKind::GoTo);
  s.t[0] = tree.exprs.add_text(*label);
  return s;
}

Result<Stmt> parse_resume(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("resume"));
  Stmt s = make_stmt(StmtKind::Resume);
  if (c.at_keyword("next")) {
    c.advance();
    s.f[0] = 1;
  } else if (const std::optional<std::string> label = line_label_at(c)) {
    // Resume label: continue at a line label of the procedure; Resume 0 is a plain Resume.
    const bool zero = c.at(TokenKind::Int) && c.current().int_value() == 0;
    c.advance();
    if (!zero) {
      s.f[0] = 2;
      s.t[0] = tree.exprs.add_text(*label);
    }
  }
  return s;
}

Result<Stmt> parse_on_error(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("on"));
  VP_TRY(c.expect_keyword("error"));
  if (c.at_keyword("goto")) {
    c.advance();
    const std::optional<std::string> label = line_label_at(c);
    if (label && !(c.at(TokenKind::Int) && c.current().int_value() == 0)) {
      c.advance();
      Stmt s = make_stmt(StmtKind::OnErrorGoTo);
      s.t[0] = tree.exprs.add_text(*label);
      return s;
    }
    // GoTo -1 ends the active error handler, if any, keeping the handler that is armed.
    if (c.at(TokenKind::Minus) && c.peek_is(1, TokenKind::Int) && c.peek(1).int_value() == 1) {
      c.advance();
      c.advance();
      Stmt s = make_stmt(StmtKind::OnError);
      s.f[0] = 2;
      return s;
    }
    // GoTo 0, and every other single token after GoTo (another number, a string, an operator,
    // even the line break), means the same: error handling off.
    c.advance();
    Stmt s = make_stmt(StmtKind::OnError);
    s.f[0] = 0;
    return s;
  }
  if (c.at_keyword("resume")) {
    c.advance();
    VP_TRY(c.expect_keyword("next"));
    Stmt s = make_stmt(StmtKind::OnError);
    s.f[0] = 1;
    return s;
  }
  return fail(unexpected_on_error_message(c.shown_current()));
}

Result<Stmt> parse_error_statement(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("error"));
  Stmt s = make_stmt(StmtKind::ErrRaise);
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  return s;
}

Result<Stmt> parse_err_statement(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("err"));
  VP_TRY(c.expect_token(TokenKind::Dot));
  if (c.at_keyword("clear")) {
    c.advance();
    return make_stmt(StmtKind::ErrClear);
  }
  VP_TRY(c.expect_keyword("raise"));
  Stmt s = make_stmt(StmtKind::ErrRaise);
  // Number, Source, Description, HelpFile, HelpContext: positional, each after the first may be left
  // empty, or named (Number:=..., Description:=...) in any order once the named ones begin.
  static constexpr std::string_view kFields[] = {"number", "source", "description", "helpfile", "helpcontext"};
  bool named_seen = false;
  for (int position = 0;; ++position) {
    if (c.at(TokenKind::Ident) && c.peek_is(1, TokenKind::ColonEq)) {
      const std::string name(c.current().text());
      int field = -1;
      for (int k = 0; k < 5; ++k) {
        if (c.at_keyword(kFields[k])) field = k;
      }
      if (field < 0) return fail("Named argument not found: '" + name + "' (Err.Raise)");
      if (s.e[field] != kNoExpr) return fail("Duplicate named argument: '" + name + "' (Err.Raise)");
      c.advance();
      c.advance();
      VP_TRY_ASSIGN(s.e[field], parse_expression(c, tree.exprs));
      named_seen = true;
    } else if (named_seen) {
      return fail(std::string("Err.Raise: a positional argument cannot follow a named one"));
    } else if (position >= 5) {
      return fail(std::string("Err.Raise takes at most 5 arguments"));
    } else if (!c.at(TokenKind::Comma) && !at_statement_end(c)) {
      VP_TRY_ASSIGN(s.e[position], parse_expression(c, tree.exprs));
    }
    if (!c.at(TokenKind::Comma)) break;
    c.advance();
  }
  if (s.e[0] == kNoExpr) return fail(std::string("Argument not optional: Err.Raise needs its Number"));
  return s;
}

}  // namespace vorpane
