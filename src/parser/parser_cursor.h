// The one cursor every VBA parser reads the token list through, with the expect operations whose
// messages make up most syntax errors.
#pragma once

#include "parser/lexer.h"
#include "parser/token.h"
#include "types/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// Recursive parses (parenthesised expressions, argument lists, Union parts, nested blocks) count
// their nesting on the cursor; hostile source fails with this message instead of exhausting the
// stack.
inline constexpr uint32_t kMaxParseNesting = 200;
// "VBA source is nested too deeply (maximum depth is {})"
std::string parse_nesting_message();

// Failure texts of the cursor; the token arguments are written in their debug text.
std::string expected_token_message(const Token& expected, const Token& got);       // "expected {:?}, got {:?}"
std::string expected_keyword_message(std::string_view word, const Token& got);     // "expected '{}', got {:?}"
std::string expected_identifier_message(const Token& got);                         // "expected identifier, got {:?}"
std::string expected_string_literal_message(const Token& got);                     // "expected string literal, got {:?}"
std::string expected_newline_message(const Token& got);                            // "expected newline, got {:?}"

class ParserCursor {
 public:
  // The lists must end with an Eof token and outlive the cursor.
  ParserCursor(std::span<const Token> tokens, std::span<const TokenSpan> spans) noexcept
      : tokens_(tokens), spans_(spans) {}
  explicit ParserCursor(const TokenList& list) noexcept : ParserCursor(list.tokens(), list.spans()) {}

  [[nodiscard]] size_t position() const noexcept { return position_; }
  // To a position read before: a construct read one way is read again another way.
  void rewind_to(size_t position) noexcept { position_ = position < tokens_.size() ? position : position_; }

  // The text the tokens were read from (empty when the cursor was made without it): the spans
  // index it.
  void set_source(std::string_view source) noexcept { source_ = source; }
  [[nodiscard]] std::string_view source() const noexcept { return source_; }

  // The token at the position, or k ahead; a constant Eof past the end of the list.
  [[nodiscard]] const Token& current() const noexcept { return peek(0); }
  [[nodiscard]] const Token& peek(size_t k) const noexcept {
    size_t i = position_ + k;
    return i < tokens_.size() ? tokens_[i] : kEof;
  }
  [[nodiscard]] bool at(TokenKind kind) const noexcept { return current().is(kind); }
  [[nodiscard]] bool peek_is(size_t k, TokenKind kind) const noexcept { return peek(k).is(kind); }

  // Returns the current token and moves one on; at the Eof token (or past the end) it stays.
  Token advance() noexcept {
    const Token& t = current();
    if (position_ < tokens_.size() && !t.is(TokenKind::Eof)) ++position_;
    return t;
  }

  [[nodiscard]] bool at_keyword(std::string_view word) const noexcept { return current().is_word(word); }
  [[nodiscard]] bool keyword_at(size_t k, std::string_view word) const noexcept {
    return peek(k).is_word(word);
  }
  // "elseif", or "else" followed by "if".
  [[nodiscard]] bool at_else_if() const noexcept;
  // "end" followed by "select".
  [[nodiscard]] bool at_end_select() const noexcept;

  // The current token must equal `expected` (kind and payload); it is consumed. On failure nothing
  // is consumed.
  Result<void> expect_token(const Token& expected);
  // The same for a kind without payload (Eq ... Eof).
  Result<void> expect_token(TokenKind kind) { return expect_token(Token::punct(kind)); }
  // The current token must be the identifier `word`; consumed. On failure nothing is consumed.
  Result<void> expect_keyword(std::string_view word);
  // "end" then `word`.
  Result<void> expect_end_keyword(std::string_view word);
  // The current token must be an Ident: consumed, its text returned (a view into the token list).
  // On failure the offending token is consumed too.
  Result<std::string_view> expect_identifier();
  // The current token must be a Str: consumed, its text returned. On failure the offending token is
  // consumed too.
  Result<std::string_view> expect_string_literal();
  // Eof (not consumed), one Newline (consumed) or a run of Colon tokens (all consumed).
  Result<void> expect_end_of_statement();

  void skip_newlines() noexcept;
  // Up to and including the next Newline; stops before Eof. A Colon does not end the line.
  void skip_line() noexcept;
  // Up to, not including, the next Colon, Newline or Eof.
  void skip_to_statement_end() noexcept;

  // The span of the token at `index`; past the end, the last span (the Eof span).
  [[nodiscard]] TokenSpan span_at(size_t index) const noexcept {
    if (spans_.empty()) return {};
    return index < spans_.size() ? spans_[index] : spans_.back();
  }
  [[nodiscard]] TokenSpan current_span() const noexcept { return span_at(position_); }

  // Where a failed parse stopped, for its position: the token that a failing expect_identifier or
  // expect_string_literal consumed when that was the last thing the cursor did, otherwise the
  // current token.
  [[nodiscard]] size_t failure_position() const noexcept {
    const bool just_consumed = consumed_failure_ != SIZE_MAX &&
                               (consumed_failure_ + 1 == position_ || consumed_failure_ == position_);
    return just_consumed ? consumed_failure_ : position_;
  }

  // Nesting of recursive parses: `enter_nesting` fails once kMaxParseNesting levels are open, or
  // sooner when the thread's stack runs low; every successful enter is paired with a
  // `leave_nesting` (NestingScope does it).
  Result<void> enter_nesting();
  void leave_nesting() noexcept { --nesting_; }
  [[nodiscard]] uint32_t nesting() const noexcept { return nesting_; }

 private:
  static constexpr Token kEof = Token::punct(TokenKind::Eof);

  std::span<const Token> tokens_;
  std::span<const TokenSpan> spans_;
  std::string_view source_;
  size_t position_ = 0;
  size_t consumed_failure_ = SIZE_MAX;  // the token a failing consuming expect took
  uint32_t nesting_ = 0;
};

// True at Colon, Newline or Eof: the end of a statement.
inline bool at_statement_end(const ParserCursor& c) noexcept {
  return c.at(TokenKind::Colon) || c.at(TokenKind::Newline) || c.at(TokenKind::Eof);
}

// Leaves one nesting level when it goes out of scope; construct it right after a successful
// `enter_nesting`.
class NestingScope {
 public:
  explicit NestingScope(ParserCursor& cursor) noexcept : cursor_(cursor) {}
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
  ~NestingScope() { cursor_.leave_nesting(); }

 private:
  ParserCursor& cursor_;
};

}  // namespace vorpane
