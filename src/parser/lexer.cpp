#include "parser/lexer.h"

#include "types/serial_date.h"
#include "types/unicode.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace vorpane {

std::string vba_source_too_long_message(size_t bytes) {
  return fmt::format("VBA source is too long ({} bytes; maximum is {})", bytes, kMaxVbaSourceBytes);
}

std::string vba_identifier_too_long_message(size_t chars) {
  return fmt::format("VBA identifier is too long ({} characters; maximum is {})", chars,
                     kMaxVbaIdentifierChars);
}

std::string vba_too_many_tokens_message(size_t tokens) {
  return fmt::format("VBA source has too many tokens ({}; maximum is {})", tokens, kMaxVbaTokens);
}

// Builds tokens whose texts are not placed yet (the text buffer may still grow while scanning):
// the payload holds the offset into the buffer until `place_texts` turns it into a pointer.
struct TokenListBuilder {
  static Token pending_text(TokenKind kind, size_t offset, size_t size) {
    Token t(kind);
    t.int_ = static_cast<int64_t>(offset);
    t.size_ = static_cast<uint32_t>(size);
    return t;
  }

  static TokenList finish(std::vector<Token> tokens, std::vector<TokenSpan> spans, std::string text,
                          uint32_t chars) {
    TokenList list;
    list.text_ = std::make_unique<std::string>(std::move(text));
    const char* base = list.text_->data();
    for (Token& t : tokens) {
      if (t.kind_ == TokenKind::Str || t.kind_ == TokenKind::Ident) {
        t.text_ = base + static_cast<size_t>(t.int_);
      }
    }
    list.tokens_ = std::move(tokens);
    list.spans_ = std::move(spans);
    list.source_chars_ = chars;
    return list;
  }
};

namespace {

bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_word_char(unsigned char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// Reads a run of ASCII digits (optionally with one fraction, then an exponent) as the tokenizer's
// number forms: an Integer when it is neither, else a Float.
Token number_token(std::string_view digits, bool has_fraction, bool has_exponent) {
  const char* first = digits.data();
  const char* last = first + digits.size();
  if (!has_fraction && !has_exponent) {
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && ptr == last) return Token::integer(v);
  }
  double d = 0.0;
  const auto format = has_exponent ? std::chars_format::general : std::chars_format::fixed;
  auto [ptr, ec] = std::from_chars(first, last, d, format);
  if (ec == std::errc::result_out_of_range) {
    // Too big or too small to hold: a negative exponent or a zero integer part is the small kind.
    const size_t e = digits.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    bool big = false;
    for (char c : digits.substr(0, e)) {
      if (c == '.') break;
      if (c != '0') big = true;
    }
    d = big && !tiny ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return Token::number(d);
}

// The number kind a type character names (the numbering of the declared scalar types: Integer 2,
// Long 3, Single 5, Double 6, Currency 8); 0 for any other character. % and & only follow whole
// numbers.
uint8_t type_suffix(char c, bool whole) {
  switch (c) {
    case '%': return whole ? 2 : 0;
    case '&': return whole ? 3 : 0;
    case '!': return 5;
    case '#': return 6;
    case '@': return 8;
    default: return 0;
  }
}

class Lexer {
 public:
  explicit Lexer(std::string_view source) : s_(source) {
    text_.reserve(source.size());
    size_t guess = source.size() / 4 + 16;
    tokens_.reserve(guess < kMaxVbaTokens ? guess : kMaxVbaTokens + 1);
    spans_.reserve(tokens_.capacity());
  }

  Result<TokenList> run() {
    const size_t n = s_.size();
    while (i_ < n) {
      const auto b = static_cast<unsigned char>(s_[i_]);
      const uint32_t start = ch_;
      switch (b) {
        case ' ':
        case '\t':
          step();
          break;
        case '\n':
          step();
          line_break(start);
          break;
        case '\r':
          step();
          if (at('\n')) step();
          line_break(start);
          break;
        case '"':
          string_literal(start);
          break;
        case '\'':
          while (i_ < n && s_[i_] != '\n' && s_[i_] != '\r') skip_char();
          break;
        case '_':
          continuation();
          break;
        case ':':
          step();
          if (at('=')) {
            step();
            emit(Token::punct(TokenKind::ColonEq), start);
          } else {
            emit(Token::punct(TokenKind::Colon), start);
          }
          break;
        case '<':
          step();
          if (at('>')) {
            step();
            emit(Token::punct(TokenKind::Ne), start);
          } else if (at('=')) {
            step();
            emit(Token::punct(TokenKind::Le), start);
          } else {
            emit(Token::punct(TokenKind::Lt), start);
          }
          break;
        case '>':
          step();
          if (at('=')) {
            step();
            emit(Token::punct(TokenKind::Ge), start);
          } else {
            emit(Token::punct(TokenKind::Gt), start);
          }
          break;
        case '=': single(TokenKind::Eq, start); break;
        case '+': single(TokenKind::Plus, start); break;
        case '-': single(TokenKind::Minus, start); break;
        case '*': single(TokenKind::Star, start); break;
        case '/': single(TokenKind::Slash, start); break;
        case '\\': single(TokenKind::Backslash, start); break;
        case '^': single(TokenKind::Caret, start); break;
        case '&': single(TokenKind::Amp, start); break;
        case '(': single(TokenKind::LParen, start); break;
        case ')': single(TokenKind::RParen, start); break;
        case ',': single(TokenKind::Comma, start); break;
        case '.': single(TokenKind::Dot, start); break;
        case '#':
          if (!date_literal(start)) skip_char();  // a "#" that opens no date is dropped
          break;
        case '[':
          bracketed_reference(start);
          break;
        default:
          if (is_ascii_letter(b)) {
            if (auto r = word(start); !r) return fail(std::move(r.error()));
          } else if (is_ascii_digit(b)) {
            number(start);
          } else {
            skip_char();  // every other character is dropped without a token
          }
          break;
      }
    }
    if (count_ >= kMaxVbaTokens) return fail(vba_too_many_tokens_message(count_));
    tokens_.push_back(Token::punct(TokenKind::Eof));
    spans_.push_back({ch_, ch_});
    return TokenListBuilder::finish(std::move(tokens_), std::move(spans_), std::move(text_), ch_);
  }

 private:
  [[nodiscard]] bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  // One ASCII character.
  void step() {
    ++i_;
    ++ch_;
  }

  // One character of any width.
  void skip_char() {
    if (static_cast<unsigned char>(s_[i_]) < 0x80) {
      ++i_;
    } else {
      utf8_next(s_, i_);
    }
    ++ch_;
  }

  // Past the limit tokens are only counted: the count is reported, the memory stays bounded.
  void emit(Token t, uint32_t start) {
    ++count_;
    last_was_newline_ = t.is(TokenKind::Newline);
    if (count_ <= kMaxVbaTokens) {
      tokens_.push_back(t);
      spans_.push_back({start, ch_});
    }
  }

  void single(TokenKind kind, uint32_t start) {
    step();
    emit(Token::punct(kind), start);
  }

  // Blank lines collapse: a break right after a Newline token adds nothing.
  void line_break(uint32_t start) {
    if (!last_was_newline_) emit(Token::punct(TokenKind::Newline), start);
  }

  // "_" outside a word: spaces and tabs after it are skipped, and so is one line break.
  void continuation() {
    step();
    while (at(' ') || at('\t')) step();
    if (at('\r')) {
      step();
      if (at('\n')) step();
    } else if (at('\n')) {
      step();
    }
  }

  // Doubled quotes stand for one; an unterminated literal runs to the end of the source.
  void string_literal(uint32_t start) {
    step();
    const size_t offset = text_.size();
    const size_t n = s_.size();
    while (i_ < n) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        step();
        if (!at('"')) break;
        step();
        text_ += '"';
      } else if (c < 0x80) {
        text_ += static_cast<char>(c);
        step();
      } else {
        append_utf8(text_, utf8_next(s_, i_));
        ++ch_;
      }
    }
    emit(TokenListBuilder::pending_text(TokenKind::Str, offset, text_.size() - offset), start);
  }

  Result<void> word(uint32_t start) {
    size_t j = i_;
    while (j < s_.size() && is_word_char(static_cast<unsigned char>(s_[j]))) ++j;
    const size_t len = j - i_;
    if (len > kMaxVbaIdentifierChars) return fail(vba_identifier_too_long_message(len));
    const size_t offset = text_.size();
    for (size_t k = i_; k < j; ++k) {
      auto c = static_cast<unsigned char>(s_[k]);
      text_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    i_ = j;
    ch_ += static_cast<uint32_t>(len);
    const std::string_view lower = std::string_view(text_).substr(offset, len);
    // Rem opens a comment where a statement starts (a line's start or after a colon).
    if (lower == "rem" && (tokens_.empty() || last_was_newline_ || tokens_.back().is(TokenKind::Colon))) {
      text_.resize(offset);
      while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') skip_char();
      return {};
    }
    // "EndIf" is VBA's own shorthand for End If (its editor rewrites it so): two words.
    if (lower == "endif") {
      emit(TokenListBuilder::pending_text(TokenKind::Ident, offset, 3), start);
      emit(TokenListBuilder::pending_text(TokenKind::Ident, offset + 3, 2), start + 3);
      return {};
    }
    emit(TokenListBuilder::pending_text(TokenKind::Ident, offset, len), start);
    return {};
  }

  // "#1/15/2024#", "#2024-01-15 10:30#", "#10:30:00 AM#": the text up to the next "#" of the same
  // line, when it reads as a date or time. False, with nothing consumed, otherwise.
  bool date_literal(uint32_t start) {
    const size_t close = s_.find_first_of("#\r\n", i_ + 1);
    if (close == std::string_view::npos || s_[close] != '#') return false;
    const std::string_view inside = s_.substr(i_ + 1, close - i_ - 1);
    const auto serial = parse_date_text(inside);
    if (!serial) return false;
    // The text read as a date is ASCII, so bytes and characters agree.
    ch_ += static_cast<uint32_t>(close + 1 - i_);
    i_ = close + 1;
    emit(Token::date(*serial), start);
    return true;
  }

  // "[A1:B2]" is the short form of Range("A1:B2"): the bracket becomes those four tokens, each
  // spanning the whole bracket, so every Range form (read, write, members, Set, With) takes it and
  // a text that is no address fails where Range("...") fails. Without "]" on its line the tokens
  // stop after the text, and the parser reports the missing parenthesis.
  void bracketed_reference(uint32_t start) {
    if (escaped_identifier(start)) return;
    step();
    const size_t word = text_.size();
    text_ += "range";
    const size_t offset = text_.size();
    const size_t n = s_.size();
    while (i_ < n && s_[i_] != ']' && s_[i_] != '\n' && s_[i_] != '\r') {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x80) {
        text_ += static_cast<char>(c);
        step();
      } else {
        append_utf8(text_, utf8_next(s_, i_));
        ++ch_;
      }
    }
    const bool closed = at(']');
    if (closed) step();
    emit(TokenListBuilder::pending_text(TokenKind::Ident, word, offset - word), start);
    emit(Token::punct(TokenKind::LParen), start);
    emit(TokenListBuilder::pending_text(TokenKind::Str, offset, text_.size() - offset), start);
    if (closed) emit(Token::punct(TokenKind::RParen), start);
  }

  // "[_First]": a name VBA's rules would refuse, written in brackets (the Enum idiom of hidden
  // first and last members). No address or defined name a macro reads through brackets starts with
  // "_", so such a bracket is the word itself. False, with nothing consumed, for any other bracket.
  bool escaped_identifier(uint32_t start) {
    size_t j = i_ + 1;
    if (j >= s_.size() || s_[j] != '_') return false;
    while (j < s_.size() && is_word_char(static_cast<unsigned char>(s_[j]))) ++j;
    if (j >= s_.size() || s_[j] != ']') return false;
    const size_t len = j - i_ - 1;
    if (len > kMaxVbaIdentifierChars) return false;
    const size_t offset = text_.size();
    for (size_t k = i_ + 1; k < j; ++k) {
      auto c = static_cast<unsigned char>(s_[k]);
      text_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    ch_ += static_cast<uint32_t>(j + 1 - i_);
    i_ = j + 1;
    emit(TokenListBuilder::pending_text(TokenKind::Ident, offset, len), start);
    return true;
  }

  // Digits, and a fraction only when "." is followed by a digit: "1." stays Int then Dot. An
  // exponent ("e" or "E", a sign, digits) makes a Float: "3e10", "1.5E-3"; "2e" stays Int then
  // Ident.
  void number(uint32_t start) {
    const size_t n = s_.size();
    size_t j = i_;
    while (j < n && is_ascii_digit(static_cast<unsigned char>(s_[j]))) ++j;
    bool fraction = false;
    if (j + 1 < n && s_[j] == '.' && is_ascii_digit(static_cast<unsigned char>(s_[j + 1]))) {
      fraction = true;
      ++j;
      while (j < n && is_ascii_digit(static_cast<unsigned char>(s_[j]))) ++j;
    }
    bool exponent = false;
    if (j < n && (s_[j] == 'e' || s_[j] == 'E')) {
      size_t k = j + 1;
      if (k < n && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < n && is_ascii_digit(static_cast<unsigned char>(s_[k]))) {
        exponent = true;
        j = k;
        while (j < n && is_ascii_digit(static_cast<unsigned char>(s_[j]))) ++j;
      }
    }
    Token t = number_token(s_.substr(i_, j - i_), fraction, exponent);
    // A type character right after the digits, not followed by a word character or a quote
    // (200& * 2, 1.5!): the number's type. "200 & x" (a space first) stays a concatenation.
    if (j < n && (j + 1 >= n || (!is_word_char(static_cast<unsigned char>(s_[j + 1])) && s_[j + 1] != '"'))) {
      const uint8_t suffix = type_suffix(s_[j], t.is(TokenKind::Int));
      if (suffix != 0) {
        t = t.is(TokenKind::Int) ? Token::integer(t.int_value(), suffix) : Token::number(t.float_value(), suffix);
        ++j;
      }
    }
    ch_ += static_cast<uint32_t>(j - i_);
    i_ = j;
    emit(t, start);
  }

  std::string_view s_;
  size_t i_ = 0;     // byte position
  uint32_t ch_ = 0;  // character position
  size_t count_ = 0;  // tokens produced so far, Eof excluded, stored or not
  bool last_was_newline_ = false;
  std::vector<Token> tokens_;
  std::vector<TokenSpan> spans_;
  std::string text_;
};

}  // namespace

Result<TokenList> lex_vba_source(std::string_view source) {
  if (source.size() > kMaxVbaSourceBytes) return fail(vba_source_too_long_message(source.size()));
  return Lexer(source).run();
}

}  // namespace vorpane
