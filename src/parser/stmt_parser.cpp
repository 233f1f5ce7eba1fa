#include "parser/stmt_parser.h"

#include "parser/app_stmt_parser.h"
#include "parser/control_stmt_parser.h"
#include "parser/decl_stmt_parser.h"
#include "parser/expr_parser.h"
#include "parser/object_model_stmt_parser.h"
#include "parser/parse_try.h"
#include "types/work_meter.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace vorpane {

namespace {
// The work a statement counts beyond its bytes: what making its nodes costs, in byte units.
constexpr uint64_t kStatementWorkUnits = 64;
}  // namespace

std::string unexpected_statement_token_message(std::string_view found) {
  return fmt::format("unexpected {} at the start of a statement", found);
}

Stmt unsupported_stmt(SyntaxTree& tree, std::string_view message) {
  Stmt s = make_stmt(StmtKind::Unsupported);
  s.t[0] = tree.exprs.add_text(message);
  return s;
}

// GoSub label and Return: a jump within a procedure that comes back to where it left is not
// modelled; the run stops at it, whatever handler is armed, rather than calling a Sub of that name.
Result<Stmt> parse_gosub_or_return(ParserCursor& c, SyntaxTree& tree) {
  c.advance();
  while (!at_statement_end(c)) c.advance();
  return unsupported_stmt(tree, "GoSub and Return are not supported: call a Sub instead");
}

void note_unsupported_text(const ParserCursor& c, SyntaxTree& tree, Stmt& s, uint32_t start) {
  if (s.kind != StmtKind::Unsupported) return;
  const std::string_view source = c.source();
  const uint32_t end = c.current_span().start;
  if (start >= end || end > source.size()) return;
  std::string_view text = source.substr(start, end - start);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == ':')) {
    text.remove_suffix(1);
  }
  ExprNode n;
  n.kind = ExprKind::StrLiteral;
  n.t[0] = tree.exprs.add_text(text);
  s.e[0] = tree.exprs.add(n);
}

void skip_to_line_end(ParserCursor& c) {
  while (!c.at(TokenKind::Newline) && !c.at(TokenKind::Eof)) c.advance();
}

bool at_block_end(const ParserCursor& c, BlockEnd end) {
  const bool at_end = c.at_keyword("end");
  switch (end) {
    case BlockEnd::Loop:
      return c.at_keyword("loop");
    case BlockEnd::Next:
      return c.at_keyword("next");
    case BlockEnd::EndWith:
      return at_end && c.keyword_at(1, "with");
    case BlockEnd::Case:
      return c.at_keyword("case") || c.at_end_select();
    case BlockEnd::Else:
      return c.at_keyword("else") || c.at_keyword("elseif") || (at_end && c.keyword_at(1, "if"));
    case BlockEnd::EndIf:
      return at_end && c.keyword_at(1, "if");
    case BlockEnd::Wend:
      return c.at_keyword("wend");
    case BlockEnd::EndSub:
      return at_end && c.keyword_at(1, "sub");
    case BlockEnd::EndFunction:
      return at_end && c.keyword_at(1, "function");
    case BlockEnd::EndProperty:
      return at_end && c.keyword_at(1, "property");
  }
  return false;
}

namespace {

// What VBA says of a block left open, by the block's kind (OpenBlockKind order).
constexpr std::string_view kUnclosedBlockMessages[] = {
    "Block If without End If",        "For without Next",      "Do without Loop",
    "While without Wend",             "Select Case without End Select", "Expected End With",
    "Expected End Sub",               "Expected End Function", "Expected End Property",
    "Expected End Type",              "Expected End Enum",
};
static_assert(std::size(kUnclosedBlockMessages) == static_cast<size_t>(OpenBlockKind::Enum) + 1);

bool is_procedure_block(OpenBlockKind kind) {
  return kind == OpenBlockKind::Sub || kind == OpenBlockKind::Function || kind == OpenBlockKind::Property;
}

// A line that closes (or continues) a block: the words it starts with, the blocks it may belong to
// and what VBA says when it belongs to none.
struct BlockCloser {
  std::string_view first;
  std::string_view second;  // empty: the first word alone
  bool (*belongs_to)(OpenBlockKind);
  std::string_view stray_message;  // empty: never stray (a procedure's end closes its procedure)
};

constexpr BlockCloser kBlockClosers[] = {
    {"next", "", [](OpenBlockKind k) { return k == OpenBlockKind::For; }, "Next without For"},
    {"loop", "", [](OpenBlockKind k) { return k == OpenBlockKind::Do; }, "Loop without Do"},
    {"wend", "", [](OpenBlockKind k) { return k == OpenBlockKind::While; }, "Wend without While"},
    {"end", "if", [](OpenBlockKind k) { return k == OpenBlockKind::If; }, "End If without block If"},
    {"elseif", "", [](OpenBlockKind k) { return k == OpenBlockKind::If; }, "ElseIf without If"},
    {"else", "", [](OpenBlockKind k) { return k == OpenBlockKind::If; }, "Else without If"},
    {"end", "with", [](OpenBlockKind k) { return k == OpenBlockKind::With; }, "End With without With"},
    {"end", "select", [](OpenBlockKind k) { return k == OpenBlockKind::Select; }, "End Select without Select Case"},
    {"case", "", [](OpenBlockKind k) { return k == OpenBlockKind::Select; }, "Case without Select Case"},
    {"end", "sub", is_procedure_block, ""},
    {"end", "function", is_procedure_block, ""},
    {"end", "property", is_procedure_block, ""},
};

const BlockCloser* block_closer_at(const ParserCursor& c) {
  // A keyword used as a variable (loop = 1) is an assignment, not a closing line.
  if (c.peek_is(1, TokenKind::Eq)) return nullptr;
  for (const BlockCloser& closer : kBlockClosers) {
    if (c.at_keyword(closer.first) && (closer.second.empty() || c.keyword_at(1, closer.second))) return &closer;
  }
  return nullptr;
}

using StmtParseFn = Result<Stmt> (*)(ParserCursor&, SyntaxTree&);

struct CompoundParser {
  StmtParseFn parse;
  OpenBlockKind block;
};

// The compound statements: each reads its own lines up to and including its closing line.
std::optional<CompoundParser> compound_parser(const ParserCursor& c) {
  const std::string_view w = c.current().text();
  if (w == "if") return CompoundParser{parse_if, OpenBlockKind::If};
  if (w == "do") return CompoundParser{parse_do_loop, OpenBlockKind::Do};
  if (w == "for") return CompoundParser{c.keyword_at(1, "each") ? parse_for_each : parse_for, OpenBlockKind::For};
  if (w == "with") return CompoundParser{parse_with, OpenBlockKind::With};
  if (w == "while") return CompoundParser{parse_while_wend, OpenBlockKind::While};
  if (w == "select") return CompoundParser{parse_select_case, OpenBlockKind::Select};
  return std::nullopt;
}

Result<Stmt> parse_active_sheet_statement(ParserCursor& c, SyntaxTree& tree) {
  c.advance();
  return parse_sheet_statement(c, tree, tree.exprs.leaf(ExprKind::ActiveSheetName));
}

Result<Stmt> parse_workbook_sheets_statement(ParserCursor& c, SyntaxTree& tree) {
  c.advance();  // ThisWorkbook / ActiveWorkbook: the only workbook there is
  VP_TRY(c.expect_token(TokenKind::Dot));
  return parse_sheets_statement(c, tree);
}

std::string names_add_unknown_argument_message(std::string_view name) {
  return fmt::format("Names.Add: argument '{}' is not supported", name);
}

// ThisWorkbook.Names.Add Name, RefersTo, Visible: by position or by name, in parentheses or not.
// The other arguments of the method (macro types, shortcut keys, local and R1C1 forms) are refused
// by name, so that a name is never made from half of what was asked. `words` tokens lead to the
// arguments: 5 for ThisWorkbook.Names.Add, 3 for Names.Add.
Result<Stmt> parse_names_add_arguments(ParserCursor& c, SyntaxTree& tree, int words) {
  ExprPool& pool = tree.exprs;
  for (int i = 0; i < words; ++i) c.advance();
  Stmt s;
  s.kind = StmtKind::NamesAdd;
  const bool parenthesised = c.at(TokenKind::LParen);
  if (parenthesised) c.advance();
  static constexpr std::string_view kSlotNames[3] = {"name", "refersto", "visible"};
  static constexpr SlotArgumentMessages kMessages{names_add_unknown_argument_message,
                                                  "Names.Add: only Name, RefersTo and Visible are supported",
                                                  "Names.Add: duplicate argument"};
  VP_TRY(parse_slot_arguments(c, pool, parenthesised, kSlotNames, s, kMessages));
  if (parenthesised) VP_TRY(c.expect_token(TokenKind::RParen));
  if (s.e[0] == kNoExpr || s.e[1] == kNoExpr) return fail(std::string("Names.Add: Name and RefersTo are required"));
  return s;
}

Result<Stmt> parse_names_add_statement(ParserCursor& c, SyntaxTree& tree) { return parse_names_add_arguments(c, tree, 5); }
Result<Stmt> parse_bare_names_add_statement(ParserCursor& c, SyntaxTree& tree) {
  return parse_names_add_arguments(c, tree, 3);
}

struct WordParser {
  std::string_view word;
  // Extra condition on the tokens after the word; null when the word alone decides.
  bool (*when)(const ParserCursor&);
  StmtParseFn parse;
};

bool error_follows(const ParserCursor& c) { return c.keyword_at(1, "error"); }
bool err_method_follows(const ParserCursor& c) {
  return c.keyword_at(2, "clear") || c.keyword_at(2, "raise");
}
// Error 9 (a statement): a value follows the word, not "=" or a member.
bool error_number_follows(const ParserCursor& c) {
  return !c.peek_is(1, TokenKind::Eq) && !c.peek_is(1, TokenKind::Dot) && !c.peek_is(1, TokenKind::ColonEq) &&
         !c.peek_is(1, TokenKind::Colon) && !c.peek_is(1, TokenKind::Newline) && !c.peek_is(1, TokenKind::Eof);
}
bool sheets_follow(const ParserCursor& c) {
  return c.keyword_at(2, "worksheets") || c.keyword_at(2, "sheets");
}
// Names.Add with Name:= or RefersTo:= first: a variable called names holding a Collection takes
// neither.
bool bare_names_add_follows(const ParserCursor& c) {
  if (!c.peek_is(1, TokenKind::Dot) || !c.keyword_at(2, "add")) return false;
  const size_t first = c.peek_is(3, TokenKind::LParen) ? 4 : 3;
  return (c.keyword_at(first, "name") || c.keyword_at(first, "refersto")) && c.peek_is(first + 1, TokenKind::ColonEq);
}
bool names_add_follows(const ParserCursor& c) {
  return c.peek_is(1, TokenKind::Dot) && c.keyword_at(2, "names") && c.peek_is(3, TokenKind::Dot) &&
         c.keyword_at(4, "add");
}

constexpr std::array kWordParsers = {
    WordParser{"on", error_follows, parse_on_error},
    WordParser{"set", nullptr, parse_set},
    WordParser{"dim", nullptr, parse_dim},
    WordParser{"err", err_method_follows, parse_err_statement},
    WordParser{"error", error_number_follows, parse_error_statement},
    WordParser{"exit", nullptr, parse_exit},
    WordParser{"goto", nullptr, parse_goto},
    WordParser{"gosub", nullptr, parse_gosub_or_return},
    WordParser{"return", nullptr, parse_gosub_or_return},
    WordParser{"call", nullptr, parse_call},
    WordParser{"let", nullptr, parse_let},
    WordParser{"rows", nullptr, [](ParserCursor& c, SyntaxTree& t) {
                 return parse_row_column_statement(c, t, false);
               }},
    WordParser{"columns", nullptr, [](ParserCursor& c, SyntaxTree& t) {
                 return parse_row_column_statement(c, t, true);
               }},
    WordParser{"redim", nullptr, parse_redim},
    WordParser{"erase", nullptr, parse_erase},
    WordParser{"const", nullptr, parse_const},
    WordParser{"range", nullptr, parse_range_statement},
    WordParser{"cells", nullptr, parse_cells_write},
    WordParser{"debug", nullptr, parse_debug_statement},
    WordParser{"resume", nullptr, parse_resume},
    WordParser{"msgbox", nullptr, parse_msgbox},
    WordParser{"sheets", nullptr, parse_sheets_statement},
    WordParser{"worksheets", nullptr, parse_sheets_statement},
    WordParser{"static", nullptr, parse_modifier_statement},
    WordParser{"public", nullptr, parse_modifier_statement},
    WordParser{"private", nullptr, parse_modifier_statement},
    WordParser{"friend", nullptr, parse_modifier_statement},
    WordParser{"workbooks", nullptr, parse_workbooks_statement},
    WordParser{"application", nullptr, parse_application_statement},
    WordParser{"activesheet", nullptr, parse_active_sheet_statement},
    WordParser{"thisworkbook", sheets_follow, parse_workbook_sheets_statement},
    WordParser{"activeworkbook", sheets_follow, parse_workbook_sheets_statement},
    WordParser{"thisworkbook", names_add_follows, parse_names_add_statement},
    WordParser{"names", bare_names_add_follows, parse_bare_names_add_statement},
    WordParser{"activeworkbook", names_add_follows, parse_names_add_statement},
    WordParser{"worksheetfunction", nullptr, parse_worksheet_function_statement},
};

}  // namespace

Result<std::optional<Stmt>> parse_statement(ParserCursor& c, SyntaxTree& tree) {
  const Token& t = c.current();
  if (t.is(TokenKind::Newline) || t.is(TokenKind::Eof)) return std::optional<Stmt>();

  Stmt s;
  if (t.is(TokenKind::Ident)) {
    if (c.peek_is(1, TokenKind::Eq)) {
      // An assignment comes first, so a keyword may name a variable: for = 1.
      VP_TRY_ASSIGN(s, parse_generic_statement(c, tree));
    } else if (const std::optional<CompoundParser> compound = compound_parser(c)) {
      VP_TRY(c.enter_nesting());  // bodies recurse into parse_statement
      NestingScope scope(c);
      OpenBlockScope block(c, compound->block, c.position());
      VP_TRY_ASSIGN(s, compound->parse(c, tree));
      return std::optional<Stmt>(s);
    } else {
      VP_TRY_ASSIGN(s, parse_identifier_statement(c, tree));
    }
  } else if (t.is(TokenKind::Dot)) {
    VP_TRY_ASSIGN(s, parse_with_member_statement(c, tree));
  } else {
    return fail(unexpected_statement_token_message(c.shown_current()));
  }
  VP_TRY(c.expect_end_of_statement());
  return std::optional<Stmt>(s);
}

Result<Stmt> parse_identifier_statement(ParserCursor& c, SyntaxTree& tree) {
  if (!c.at(TokenKind::Ident)) return fail(unexpected_statement_token_message(c.shown_current()));
  if (c.peek_is(1, TokenKind::Eq)) return parse_generic_statement(c, tree);
  const std::string_view w = c.current().text();
  for (const WordParser& p : kWordParsers) {
    if (p.word != w) continue;
    if (p.when != nullptr && !p.when(c)) continue;
    return p.parse(c, tree);
  }
  return parse_generic_statement(c, tree);
}

Failure fail_unclosed_block(ParserCursor& c) {
  const OpenBlock& open = c.open_blocks().back();
  return c.fail_at(open.position, std::string(kUnclosedBlockMessages[static_cast<size_t>(open.kind)]));
}

std::optional<Failure> misplaced_block_end(ParserCursor& c) {
  const std::span<const OpenBlock> open = c.open_blocks();
  if (open.empty()) return std::nullopt;  // a block read on its own: its caller names what is missing
  if (c.at(TokenKind::Eof)) return fail_unclosed_block(c);
  const BlockCloser* closer = block_closer_at(c);
  if (closer == nullptr) return std::nullopt;
  // Closing an outer block leaves the inner one open: that is the mistake to point at.
  const bool closes_outer = std::any_of(open.begin(), open.end() - 1,
                                        [&](const OpenBlock& b) { return closer->belongs_to(b.kind); });
  if (closes_outer || closer->stray_message.empty()) return fail_unclosed_block(c);
  return fail(std::string(closer->stray_message));
}

Result<StmtBlock> parse_block_until(ParserCursor& c, SyntaxTree& tree, BlockEnd end) {
  auto& entries = tree.stmts.entry_list();
  const size_t mark = entries.mark();
  for (;;) {
    c.skip_newlines();
    const uint32_t start = c.current_span().start;
    if (c.at(TokenKind::Int)) {
      // A line number before the statement, or before the line that ends the block: a label.
      const std::optional<std::string> number = line_label_at(c);
      if (!number) {
        entries.drop(mark);
        return fail(unexpected_statement_token_message(c.shown_current()));
      }
      c.advance();
      if (c.at(TokenKind::Colon)) c.advance();
      Stmt label = make_stmt(StmtKind::Label);
      label.t[0] = tree.exprs.add_text(*number);
      entries.push(StmtEntry{label, start, c.current_span().start});
    }
    // Read as statements, #If and #Else would run both branches as a run-time If on a constant
    // that is never defined (VBA7, Win64, Mac): refused rather than run wrong.
    if (c.at_directive()) {
      entries.drop(mark);
      return c.fail_at(c.position(), kMsgDirectiveInProcedure);
    }
    if (at_block_end(c, end)) break;
    if (std::optional<Failure> misplaced = misplaced_block_end(c)) {
      entries.drop(mark);
      return *std::move(misplaced);
    }
    if (c.at(TokenKind::Eof)) break;
    auto stmt = parse_statement(c, tree);
    if (!stmt) {
      entries.drop(mark);
      return fail(std::move(stmt.error()));
    }
    // A statement's bytes (and a little for the statement itself) are the parse's work, so that
    // the parse of a large source stops at the caller's deadline or cancellation.
    if (work_must_stop(uint64_t{c.current_span().start - start} + kStatementWorkUnits)) {
      entries.drop(mark);
      return fail(work_stop_message());
    }
    if (!*stmt) continue;
    note_unsupported_text(c, tree, **stmt, start);
    entries.push(StmtEntry{**stmt, start, c.current_span().start});
  }
  return tree.stmts.commit_block(mark);
}

}  // namespace vorpane
