/*
 * Gives tokens their printed forms and their equality. One form is for debugging and names the
 * kind with its payload, the other is for syntax-error messages and shows the token as VBA source.
 * Both choose by kind first, because the kind decides which payload may be read. Two tables
 * indexed by the kind's number supply the names and the punctuation spellings.
 */
#include "parser/token.h"

#include "types/coercion.h"
#include "types/text_quote.h"

#include <array>

namespace vorpane {

namespace {

// Entries stand in the order of the TokenKind numbers. The array size does not catch a forgotten
// entry: later names would shift and the last would be empty.
constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
    "Int",   "Float",  "Str",    "Ident",     "Eq",    "Ne",     "Lt",    "Le",      "Gt",
    "Ge",    "Plus",   "Minus",  "Star",      "Slash", "Amp",    "Backslash", "Caret", "LParen",
    "RParen", "Comma", "Dot",    "ColonEq",   "Colon", "Newline", "Eof",   "Date",
};

// How VBA writes each punctuation kind; empty for the kinds that carry a payload.
constexpr std::array<std::string_view, kTokenKindCount> kKindSpellings = {
    "",  "",  "",   "",  "=", "<>", "<", "<=", ">", ">=", "+", "-", "*",
    "/", "&", "\\", "^", "(", ")",  ",", ".",  ":=", ":",  "",  "",  "",
};

// A text literal as VBA writes it: in double quotes, an inner quote doubled.
std::string vba_string_literal_text(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    out += ch;
    // The quote is already copied once, so this adds its double: a"b comes out as "a""b".
    if (ch == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace

std::string_view token_kind_name(TokenKind kind) {
  auto i = static_cast<size_t>(kind);
  // A number beyond the table gives "?" instead of an out-of-range read.
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("?");
}

bool operator==(const Token& a, const Token& b) noexcept {
  if (a.kind_ != b.kind_) return false;
  // Both kinds match from here on, so each case reads the payload member that both tokens were
  // built with. A number's type suffix takes no part, so 200 and 200& are equal.
  switch (a.kind_) {
    case TokenKind::Int:
      return a.int_ == b.int_;
    case TokenKind::Float:
    case TokenKind::Date:
      return a.float_ == b.float_;
    case TokenKind::Str:
    case TokenKind::Ident:
      return a.text() == b.text();
    default:
      return true;
  }
}

std::string token_debug_text(const Token& token) {
  std::string out(token_kind_name(token.kind()));
  switch (token.kind()) {
    case TokenKind::Int:
      out += '(';
      out += std::to_string(token.int_value());
      out += ')';
      break;
    case TokenKind::Float:
    case TokenKind::Date:
      out += '(';
      out += float_debug_text(token.float_value());
      out += ')';
      break;
    case TokenKind::Str:
    case TokenKind::Ident:
      out += '(';
      out += debug_quote(token.text());
      out += ')';
      break;
    default:
      break;
  }
  return out;
}

std::string token_message_text(const Token& token, std::string_view written) {
  switch (token.kind()) {
    case TokenKind::Newline:
      return "end of line";
    case TokenKind::Eof:
      return "end of the module";
    case TokenKind::Str:
      // A literal shows as the literal it is, already in its own quotes.
      if (!written.empty()) return std::string(written);
      return vba_string_literal_text(token.text());
    default:
      break;
  }
  std::string_view shown = written;
  std::string payload;
  // Without source text the token is rebuilt from its payload: an Ident in its stored lower case,
  // a number without its type suffix, Ne as '<>'.
  if (shown.empty()) {
    switch (token.kind()) {
      case TokenKind::Int:
        payload = std::to_string(token.int_value());
        break;
      case TokenKind::Float:
      case TokenKind::Date:
        payload = float_debug_text(token.float_value());
        break;
      case TokenKind::Ident:
        payload = std::string(token.text());
        break;
      default:
        payload = std::string(kKindSpellings[static_cast<size_t>(token.kind())]);
        break;
    }
    // The view points into payload, which is declared outside the block so that it outlives the
    // copy below.
    shown = payload;
  }
  std::string out;
  out.reserve(shown.size() + 2);
  out += '\'';
  out += shown;
  out += '\'';
  return out;
}

}  // namespace vorpane
