#include "parser/parser_cursor.h"

#include "types/stack_guard.h"

#include <fmt/format.h>

namespace vorpane {

std::string parse_nesting_message() {
  return fmt::format("VBA source is nested too deeply (maximum depth is {})", kMaxParseNesting);
}

std::string expected_token_message(const Token& expected, const Token& got) {
  return fmt::format("expected {}, got {}", token_debug_text(expected), token_debug_text(got));
}

std::string expected_keyword_message(std::string_view word, const Token& got) {
  return fmt::format("expected '{}', got {}", word, token_debug_text(got));
}

std::string expected_identifier_message(const Token& got) {
  return fmt::format("expected identifier, got {}", token_debug_text(got));
}

std::string expected_string_literal_message(const Token& got) {
  return fmt::format("expected string literal, got {}", token_debug_text(got));
}

std::string expected_newline_message(const Token& got) {
  return fmt::format("expected newline, got {}", token_debug_text(got));
}

bool ParserCursor::at_else_if() const noexcept {
  return at_keyword("elseif") || (at_keyword("else") && keyword_at(1, "if"));
}

bool ParserCursor::at_end_select() const noexcept {
  return at_keyword("end") && keyword_at(1, "select");
}

Result<void> ParserCursor::expect_token(const Token& expected) {
  if (!(current() == expected)) return fail(expected_token_message(expected, current()));
  advance();
  return {};
}

Result<void> ParserCursor::expect_keyword(std::string_view word) {
  if (!at_keyword(word)) return fail(expected_keyword_message(word, current()));
  advance();
  return {};
}

Result<void> ParserCursor::expect_end_keyword(std::string_view word) {
  if (auto r = expect_keyword("end"); !r) return r;
  return expect_keyword(word);
}

Result<std::string_view> ParserCursor::expect_identifier() {
  const size_t at = position_;
  Token t = advance();
  if (!t.is(TokenKind::Ident)) {
    consumed_failure_ = at;
    return fail(expected_identifier_message(t));
  }
  return t.text();
}

Result<std::string_view> ParserCursor::expect_string_literal() {
  const size_t at = position_;
  Token t = advance();
  if (!t.is(TokenKind::Str)) {
    consumed_failure_ = at;
    return fail(expected_string_literal_message(t));
  }
  return t.text();
}

Result<void> ParserCursor::expect_end_of_statement() {
  switch (current().kind()) {
    case TokenKind::Eof:
      return {};
    case TokenKind::Newline:
      advance();
      return {};
    case TokenKind::Colon:
      while (at(TokenKind::Colon)) advance();
      return {};
    default:
      return fail(expected_newline_message(current()));
  }
}

void ParserCursor::skip_newlines() noexcept {
  while (at(TokenKind::Newline)) advance();
}

void ParserCursor::skip_line() noexcept {
  while (!at(TokenKind::Eof)) {
    if (advance().is(TokenKind::Newline)) return;
  }
}

void ParserCursor::skip_to_statement_end() noexcept {
  while (!at_statement_end(*this)) advance();
}

Result<void> ParserCursor::enter_nesting() {
  if (nesting_ >= kMaxParseNesting) return fail(parse_nesting_message());
  if (native_stack_low()) return fail(kMsgNotEnoughStack);
  ++nesting_;
  return {};
}

}  // namespace vorpane
