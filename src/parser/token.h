// VBA tokens: the 26 kinds the tokenizer produces, their payloads and their debug text.
//
// Keywords are not token kinds: every word is an Ident in lower case and the parsers compare texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// Kind numbers are fixed: the spelling table of token_message_text follows them and comparison
// operators map onto BinaryOp by number (BinaryOp = kind + 3).
enum class TokenKind : uint8_t {
  Int = 0,
  Float = 1,
  Str = 2,
  Ident = 3,
  Eq = 4,
  Ne = 5,
  Lt = 6,
  Le = 7,
  Gt = 8,
  Ge = 9,
  Plus = 10,
  Minus = 11,
  Star = 12,
  Slash = 13,
  Amp = 14,
  Backslash = 15,
  Caret = 16,
  LParen = 17,
  RParen = 18,
  Comma = 19,
  Dot = 20,
  ColonEq = 21,
  Colon = 22,
  Newline = 23,
  Eof = 24,
  Date = 25,  // a #...# date literal; the payload is its serial, the time of day as the fraction
};

inline constexpr int kTokenKindCount = 26;

// "Int", "Float", ..., "Eof".
std::string_view token_kind_name(TokenKind kind);

// One token: sixteen bytes. Str and Ident texts are views into the text storage of the TokenList
// that produced the token (or, for tokens built by hand, into whatever the caller keeps alive).
class Token {
 public:
  constexpr Token() noexcept : kind_(TokenKind::Eof) {}

  static constexpr Token punct(TokenKind kind) noexcept { return Token(kind); }
  // `suffix`: the type character written after the number (200&, 1.5!), as the number kind it
  // names (vm/engine/vba_number_rules.h); 0 when there is none.
  static constexpr Token integer(int64_t v, uint8_t suffix = 0) noexcept {
    Token t(TokenKind::Int);
    t.int_ = v;
    t.size_ = suffix;
    return t;
  }
  static constexpr Token number(double v, uint8_t suffix = 0) noexcept {
    Token t(TokenKind::Float);
    t.float_ = v;
    t.size_ = suffix;
    return t;
  }
  static constexpr Token date(double serial) noexcept {
    Token t(TokenKind::Date);
    t.float_ = serial;
    return t;
  }
  static constexpr Token str(std::string_view text) noexcept { return Token(TokenKind::Str, text); }
  static constexpr Token ident(std::string_view text) noexcept { return Token(TokenKind::Ident, text); }

  [[nodiscard]] constexpr TokenKind kind() const noexcept { return kind_; }
  [[nodiscard]] constexpr bool is(TokenKind k) const noexcept { return kind_ == k; }
  // An Ident whose (lower-case) text is exactly `word`.
  [[nodiscard]] constexpr bool is_word(std::string_view word) const noexcept {
    return kind_ == TokenKind::Ident && text() == word;
  }

  // Payloads; the numeric ones require the matching kind.
  [[nodiscard]] constexpr int64_t int_value() const noexcept { return int_; }
  [[nodiscard]] constexpr double float_value() const noexcept { return float_; }  // Float and Date
  [[nodiscard]] constexpr uint8_t suffix() const noexcept { return static_cast<uint8_t>(size_); }  // Int and Float
  // Str and Ident only; every other kind (numbers keep their payload in the same storage, Eof and
  // punctuation have none) reads as "", so a parser that stores "the current token's text" for
  // display can never read through a number taken for a pointer.
  [[nodiscard]] constexpr std::string_view text() const noexcept {
    return has_text() ? std::string_view{text_, size_} : std::string_view{};
  }
  [[nodiscard]] constexpr bool has_text() const noexcept {
    return kind_ == TokenKind::Str || kind_ == TokenKind::Ident;
  }

  // Structural equality: same kind and equal payload (floats by ==).
  friend bool operator==(const Token& a, const Token& b) noexcept;

 private:
  friend struct TokenListBuilder;
  explicit constexpr Token(TokenKind kind) noexcept : kind_(kind) {}
  constexpr Token(TokenKind kind, std::string_view text) noexcept
      : kind_(kind), size_(static_cast<uint32_t>(text.size())) {
    text_ = text.data();
  }

  TokenKind kind_;
  uint32_t size_ = 0;  // text length (Str, Ident); type suffix (Int, Float)
  union {
    int64_t int_ = 0;
    double float_;
    const char* text_;
  };
};

static_assert(sizeof(Token) == 16, "tokens are stored by the million");

// Character span of a token in the source: [start, end), counted in Unicode scalar values.
struct TokenSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

// The debug form of a token, for tests and tools that look at the token list: the kind name,
// followed for Int, Float, Date, Str and Ident by the payload in parentheses: Int(5), Float(1.0),
// Float(1e19), Date(45306.5), Str("a b"), Ident("x"), RParen, Eof. Never shown to a macro's author.
std::string token_debug_text(const Token& token);

// A token as a syntax-error message shows it, in the macro's own terms: its text as written in
// quotes (')', '&', 'Like', '10&', "a b" as the literal it is), "end of line" for a line break and
// "end of the module" for the end of the source. `written` is the token's source text when the
// caller has it (so a word keeps the case it was typed in); without it the token's own payload is
// shown.
std::string token_message_text(const Token& token, std::string_view written = {});

}  // namespace vorpane
