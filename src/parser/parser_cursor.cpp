/*
 * Builds the syntax error texts of the VBA parsers and the reading steps that return them. A step
 * checks the current token and moves on when it fits; otherwise it returns a message made from
 * what was wanted and from the offending token as shown() gives it. With the source at hand, that
 * text is cut out of it through the token's span, so a message can quote what was typed. Steps
 * that consume the token they refuse report through fail_at, which keeps the failure position on
 * that token.
 */
#include "parser/parser_cursor.h"

#include "types/stack_guard.h"
#include "types/unicode.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vorpane {

std::string parse_nesting_message() {
  return fmt::format("VBA source is nested too deeply (maximum depth is {})", kMaxParseNesting);
}

std::string expected_token_message(const Token& expected, std::string_view found) {
  return fmt::format("expected {}, found {}", token_message_text(expected), found);
}

std::string expected_keyword_message(std::string_view word, std::string_view found) {
  return fmt::format("expected '{}', found {}", vba_keyword_spelling(word), found);
}

std::string expected_identifier_message(std::string_view found) {
  return fmt::format("expected a name, found {}", found);
}

std::string expected_string_literal_message(std::string_view found) {
  return fmt::format("expected a text literal, found {}", found);
}

std::string expected_newline_message(std::string_view found) {
  return fmt::format("expected end of statement, found {}", found);
}

// The table is tried first, so goto becomes GoTo; any other word has just a leading a to z raised,
// so select becomes Select. An empty word, or one starting with another character, comes back
// unchanged.
std::string vba_keyword_spelling(std::string_view word) {
  // The keywords whose spelling has a capital inside; the others capitalise their first letter.
  static constexpr std::pair<std::string_view, std::string_view> kInnerCapitals[] = {
      {"worksheetfunction", "WorksheetFunction"}, {"goto", "GoTo"},     {"redim", "ReDim"},
      {"msgbox", "MsgBox"},                       {"elseif", "ElseIf"}, {"byval", "ByVal"},
      {"byref", "ByRef"},                         {"paramarray", "ParamArray"},
  };
  for (const auto& [lower, spelled] : kInnerCapitals) {
    if (lower == word) return std::string(spelled);
  }
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string ParserCursor::shown(size_t index) const {
  const Token& token = index < tokens_.size() ? tokens_[index] : kEof;
  return token_message_text(token, written(index));
}

// The result is a view into source_, not a copy. blank_before and at_directive rely on this: they
// use its address to look at the bytes around a token.
std::string_view ParserCursor::written(size_t index) const {
  if (source_.empty() || index >= spans_.size()) return {};
  const TokenSpan span = spans_[index];
  // An empty or reversed span has no text, and stopping here keeps the unsigned subtraction below
  // from wrapping around.
  if (span.end <= span.start) return {};
  if (source_is_ascii_ < 0) {
    source_is_ascii_ = std::all_of(source_.begin(), source_.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })
                           ? 1
                           : 0;
  }
  // Spans count characters; in a source of ASCII alone they are byte offsets too.
  size_t begin = span.start;
  size_t end = span.end;
  if (source_is_ascii_ == 0) {
    uint64_t skip = span.start;
    // If one of the first four characters takes two bytes, a span from 4 to 6 begins at byte 5.
    // The second walk goes on from there over the 2 characters of the token instead of starting
    // again at byte 0.
    begin = utf8_skip(source_, 0, skip);
    skip = span.end - span.start;
    end = utf8_skip(source_, begin, skip);
  }
  // A span that reaches past the source gives no text, where substr alone would return a shortened
  // piece.
  if (end > source_.size()) return {};
  return source_.substr(begin, end - begin);
}

bool ParserCursor::blank_before(size_t index) const {
  if (index == 0) return false;
  const std::string_view before = written(index - 1);
  const std::string_view here = written(index);
  if (before.empty() || here.empty()) return false;
  const char* const gap = before.data() + before.size();
  // Tokens that touch, such as a name and the parenthesis right after it, leave no gap. This test
  // also keeps all_of from being given a reversed range.
  if (here.data() <= gap) return false;
  return std::all_of(gap, here.data(), [](char ch) { return ch == ' ' || ch == '\t'; });
}

bool ParserCursor::at_directive() const {
  if (!at(TokenKind::Ident)) return false;
  const std::string_view w = current().text();
  if (w != "if" && w != "elseif" && w != "else" && w != "end" && w != "const") return false;
  const std::string_view text = written(position_);
  // A word at the very start of the source has no byte before it, so this test must precede the
  // read at index -1.
  if (text.empty() || text.data() == source_.data()) return false;
  return text.data()[-1] == '#';
}

bool ParserCursor::at_else_if() const noexcept {
  return at_keyword("elseif") || (at_keyword("else") && keyword_at(1, "if"));
}

bool ParserCursor::at_end_select() const noexcept {
  return at_keyword("end") && keyword_at(1, "select");
}

Result<void> ParserCursor::expect_token(const Token& expected) {
  if (!(current() == expected)) return fail(expected_token_message(expected, shown_current()));
  advance();
  return {};
}

Result<void> ParserCursor::expect_keyword(std::string_view word) {
  if (!at_keyword(word)) return fail(expected_keyword_message(word, shown_current()));
  advance();
  return {};
}

Result<void> ParserCursor::declare_in_procedure(size_t index) {
  if (!in_procedure_ || index >= tokens_.size() || !tokens_[index].is(TokenKind::Ident)) return {};
  // One insert both tests and records the name: its second value is false when the name was
  // already there. The set keeps a view of the token's text, not a copy.
  if (!procedure_names_.insert(tokens_[index].text()).second) return fail_at(index, kMsgDuplicateDeclaration);
  return {};
}

Result<void> ParserCursor::expect_end_keyword(std::string_view word) {
  // If end matches but the next word does not, end stays consumed and the failure shows the token
  // after it.
  if (auto r = expect_keyword("end"); !r) return r;
  return expect_keyword(word);
}

Result<std::string_view> ParserCursor::expect_identifier() {
  // Taken before advance moves on, so that both the message and the failure position name the
  // refused token rather than its successor.
  const size_t at = position_;
  Token t = advance();
  if (!t.is(TokenKind::Ident)) return fail_at(at, expected_identifier_message(shown(at)));
  return t.text();
}

Result<std::string_view> ParserCursor::expect_string_literal() {
  const size_t at = position_;
  Token t = advance();
  if (!t.is(TokenKind::Str)) return fail_at(at, expected_string_literal_message(shown(at)));
  return t.text();
}

Result<void> ParserCursor::expect_end_of_statement() {
  switch (current().kind()) {
    case TokenKind::Eof:
      return {};
    case TokenKind::Newline:
      advance();
      return {};
    // Only colons are taken here; a Newline that follows the run stays for the caller.
    case TokenKind::Colon:
      while (at(TokenKind::Colon)) advance();
      return {};
    default:
      return fail(expected_newline_message(shown_current()));
  }
}

void ParserCursor::skip_newlines() noexcept {
  while (at(TokenKind::Newline)) advance();
}

void ParserCursor::skip_line() noexcept {
  while (!at(TokenKind::Eof)) {
    // advance returns the token it has just passed, so the cursor ends up on the first token of
    // the next line.
    if (advance().is(TokenKind::Newline)) return;
  }
}

// The loop ends at the latest at Eof, where at_statement_end is true; advance does not move there,
// so that case is what makes it finish.
void ParserCursor::skip_to_statement_end() noexcept {
  while (!at_statement_end(*this)) advance();
}

// The level is counted only after both checks pass: the 200th open level is accepted and the next
// is refused. A failed call must not be paired with leave_nesting, which would take away a level
// that was never added.
Result<void> ParserCursor::enter_nesting() {
  if (nesting_ >= kMaxParseNesting) return fail(parse_nesting_message());
  if (native_stack_low()) return fail(kMsgNotEnoughStack);
  ++nesting_;
  return {};
}

}  // namespace vorpane
