// The one cursor every VBA parser reads the token list through, with the expect operations whose
// messages make up most syntax errors.
#pragma once

#include "parser/lexer.h"
#include "parser/token.h"
#include "types/result.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// Recursive parses (parenthesised expressions, argument lists, Union parts, nested blocks) count
// their nesting on the cursor; hostile source fails with this message instead of exhausting the
// stack.
inline constexpr uint32_t kMaxParseNesting = 200;
// "VBA source is nested too deeply (maximum depth is {})"
std::string parse_nesting_message();

inline constexpr char kMsgDuplicateDeclaration[] = "Duplicate declaration in current scope";
inline constexpr char kMsgDirectiveInProcedure[] =
    "conditional compilation (#If, #Const) inside a procedure is not supported: keep the branch that "
    "applies and delete the # lines";

// Failure texts of the cursor. `found` is the offending token as messages show it
// (ParserCursor::shown); keyword words are given in lower case and shown as VBA spells them.
std::string expected_token_message(const Token& expected, std::string_view found);  // "expected ')', found ','"
std::string expected_keyword_message(std::string_view word, std::string_view found);  // "expected 'Then', found 'y'"
std::string expected_identifier_message(std::string_view found);                   // "expected a name, found '5'"
std::string expected_string_literal_message(std::string_view found);               // "expected a text literal, found 'a'"
std::string expected_newline_message(std::string_view found);                      // "expected end of statement, found 'b'"
// A lower-case keyword as VBA spells it: "then" -> "Then", "worksheetfunction" -> "WorksheetFunction".
std::string vba_keyword_spelling(std::string_view word);

// The compound statements and declaration blocks whose closing line a block reader looks for.
enum class OpenBlockKind : uint8_t { If, For, Do, While, Select, With, Sub, Function, Property, Type, Enum };

// One block being read: its kind and the position of the token that opened it, where a failure to
// close it points.
struct OpenBlock {
  OpenBlockKind kind;
  size_t position;
};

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

  // The token at `index` as a message shows it: its source text when the cursor has the source,
  // otherwise its payload (token_message_text).
  [[nodiscard]] std::string shown(size_t index) const;
  [[nodiscard]] std::string shown_current() const { return shown(position_); }
  // The source text of the token at `index` (empty when the cursor has no source); for a word, its
  // text as typed, in its own case.
  [[nodiscard]] std::string_view written(size_t index) const;
  // Whether blanks (spaces or tabs, no line continuation) stand between the token at `index` and
  // the one before it (false without the source).
  [[nodiscard]] bool blank_before(size_t index) const;
  // Whether a With block is being read.
  [[nodiscard]] bool in_with_block() const noexcept {
    return std::any_of(open_blocks_.begin(), open_blocks_.end(),
                       [](const OpenBlock& b) { return b.kind == OpenBlockKind::With; });
  }
  // Whether the current token opens a conditional-compilation line (#If, #ElseIf, #Else, #End If,
  // #Const): the tokens keep no "#", so the source tells (false without a source).
  [[nodiscard]] bool at_directive() const;
  // A name as its author typed it: the written text, or the (lower-case) word without a source.
  [[nodiscard]] std::string_view name_as_written(size_t index) const {
    const std::string_view w = written(index);
    if (!w.empty()) return w;
    return index < tokens_.size() ? tokens_[index].text() : std::string_view{};
  }

  // Where a failed parse stopped, for its position: the token a failure named with `fail_at` (a
  // failing expect_identifier or expect_string_literal names the token it consumed; an unclosed
  // block its opening token) when the cursor has not moved since, otherwise the current token.
  [[nodiscard]] size_t failure_position() const noexcept {
    return failure_at_ != SIZE_MAX && failure_noted_at_ == position_ ? failure_at_ : position_;
  }
  // Fails with `message`, pointing at the token at `index` rather than at the current one.
  Failure fail_at(size_t index, std::string message) {
    failure_at_ = index;
    failure_noted_at_ = position_;
    return fail(std::move(message));
  }

  // The blocks the statement being read is inside, outermost first (OpenBlockScope keeps it).
  void open_block(OpenBlockKind kind, size_t position) { open_blocks_.push_back(OpenBlock{kind, position}); }
  void close_block() noexcept { open_blocks_.pop_back(); }
  [[nodiscard]] std::span<const OpenBlock> open_blocks() const noexcept { return open_blocks_; }

  // The names declared in the procedure being read -- its parameters, Dim, Static and Const, in
  // any block of its body -- for VBA refuses a second declaration of a name in one procedure.
  // Outside a procedure (module-level declarations) nothing is kept.
  void begin_procedure_scope() {
    procedure_names_.clear();
    in_procedure_ = true;
  }
  void end_procedure_scope() noexcept { in_procedure_ = false; }
  // The word at `index` (an Ident token, lower-case) is declared: fails with
  // kMsgDuplicateDeclaration pointing at it when the procedure declared it before.
  Result<void> declare_in_procedure(size_t index);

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
  size_t failure_at_ = SIZE_MAX;        // the token a failure pointed at with fail_at
  size_t failure_noted_at_ = SIZE_MAX;  // the position the cursor stood at then
  uint32_t nesting_ = 0;
  std::vector<OpenBlock> open_blocks_;
  absl::flat_hash_set<std::string_view> procedure_names_;  // views into the token list
  bool in_procedure_ = false;
  mutable int8_t source_is_ascii_ = -1;  // -1 until a message first looks at the source
};

// True at Colon, Newline or Eof: the end of a statement.
inline bool at_statement_end(const ParserCursor& c) noexcept {
  return c.at(TokenKind::Colon) || c.at(TokenKind::Newline) || c.at(TokenKind::Eof);
}

// Leaves one nesting level when it goes out of scope; construct it right after a successful
// `enter_nesting`.
// Keeps a block on the cursor's list of open blocks while its body is read.
class OpenBlockScope {
 public:
  OpenBlockScope(ParserCursor& cursor, OpenBlockKind kind, size_t position) : cursor_(cursor) {
    cursor_.open_block(kind, position);
  }
  OpenBlockScope(const OpenBlockScope&) = delete;
  OpenBlockScope& operator=(const OpenBlockScope&) = delete;
  ~OpenBlockScope() { cursor_.close_block(); }

 private:
  ParserCursor& cursor_;
};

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
