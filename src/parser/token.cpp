#include "parser/token.h"

#include "types/coercion.h"
#include "types/text_quote.h"

#include <array>

namespace vorpane {

namespace {

constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
    "Int",   "Float",  "Str",    "Ident",     "Eq",    "Ne",     "Lt",    "Le",      "Gt",
    "Ge",    "Plus",   "Minus",  "Star",      "Slash", "Amp",    "Backslash", "Caret", "LParen",
    "RParen", "Comma", "Dot",    "ColonEq",   "Colon", "Newline", "Eof",   "Date",
};

}  // namespace

std::string_view token_kind_name(TokenKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("?");
}

bool operator==(const Token& a, const Token& b) noexcept {
  if (a.kind_ != b.kind_) return false;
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

}  // namespace vorpane
