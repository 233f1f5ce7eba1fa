#include "parser/token.h"

#include "types/text_quote.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vorpane {

namespace {

constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
    "Int",   "Float",  "Str",    "Ident",     "Eq",    "Ne",     "Lt",    "Le",      "Gt",
    "Ge",    "Plus",   "Minus",  "Star",      "Slash", "Amp",    "Backslash", "Caret", "LParen",
    "RParen", "Comma", "Dot",    "ColonEq",   "Colon", "Newline", "Eof",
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
      return a.float_ == b.float_;
    case TokenKind::Str:
    case TokenKind::Ident:
      return a.text() == b.text();
    default:
      return true;
  }
}

std::string float_debug_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  double mag = std::fabs(v);
  if (mag == 0.0 || (mag >= 1e-4 && mag < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string out(buf, r.ptr);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  // Shortest scientific form, then the exponent without "+" and leading zeros: 1e16, 1.5e-5.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = text.find('e');
  std::string out(text.substr(0, e));
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  out += 'e';
  out += std::to_string(exponent);
  return out;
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
