#include "writer/formula_prefixes_out.h"

#include "reader/formula_prefixes.h"
#include "reader/xml/xml_part_text.h"
#include "types/error_code.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

struct FutureFunction {
  std::string_view name;  // upper case, as listed
  std::string_view prefix;
};

constexpr FutureFunction kListed[] = {
#include "writer/future_functions.inc"
};

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// The listed names grouped by their first letter, so that a lookup compares a name only with the
// few listed names of the same letter and length.
struct SortedTable {
  std::array<FutureFunction, std::size(kListed)> entries{};
  std::array<std::pair<uint16_t, uint16_t>, 26> by_letter{};  // [begin, end) into entries
  size_t longest = 0;  // a longer name is not looked up
};

const SortedTable& sorted_table() {
  static const SortedTable table = [] {
    SortedTable t;
    std::ranges::copy(kListed, t.entries.begin());
    std::ranges::sort(t.entries, {}, &FutureFunction::name);
    for (size_t i = 0; i < t.entries.size(); ++i) {
      const std::string_view name = t.entries[i].name;
      t.longest = std::max(t.longest, name.size());
      if (name.empty() || name[0] < 'A' || name[0] > 'Z') continue;
      auto& range = t.by_letter[static_cast<size_t>(name[0] - 'A')];
      if (range.first == range.second) range.first = static_cast<uint16_t>(i);
      range.second = static_cast<uint16_t>(i + 1);
    }
    return t;
  }();
  return table;
}

// The length of the error literal ("#N/A", "#DIV/0!", ...) at `at`, or 0: its letters are not a
// name, even where a parameter has the same one.
size_t error_literal_length(std::string_view text, size_t at) {
  for (int code = 0; code < kErrorCodeCount; ++code) {
    const std::string_view literal = error_code_text(static_cast<ErrorCode>(code));
    if (text.size() - at >= literal.size() && equal_ci(text.substr(at, literal.size()), literal)) return literal.size();
  }
  return 0;
}

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a character may start, looked up once a character in the scan's loop.
enum class CharClass : uint8_t { Other, Blank, Name, Quote, Bracket, Open, Close, Comma, Hash };

constexpr std::array<CharClass, 256> kCharClasses = [] {
  std::array<CharClass, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    CharClass k = CharClass::Other;
    if (is_blank(ch)) k = CharClass::Blank;
    else if (is_formula_name_char(ch)) k = CharClass::Name;
    else if (ch == '"' || ch == '\'') k = CharClass::Quote;
    else if (ch == '[') k = CharClass::Bracket;
    else if (ch == '(' || ch == '{') k = CharClass::Open;
    else if (ch == ')' || ch == '}') k = CharClass::Close;
    else if (ch == ',') k = CharClass::Comma;
    else if (ch == '#') k = CharClass::Hash;
    t[static_cast<size_t>(c)] = k;
  }
  return t;
}();

CharClass char_class(char c) { return kCharClasses[static_cast<unsigned char>(c)]; }

// An open LET or LAMBDA call: the parenthesis depth inside it, which argument the scan is in, and
// where its parameters begin in the list of parameters in scope.
struct ScopeFrame {
  size_t depth = 0;
  bool lambda = false;
  uint32_t argument = 0;
  size_t params_begin = 0;
};

enum class ScopeKind : uint8_t { None, Let, Lambda };

ScopeKind scope_kind(std::string_view bare_name) {
  if (bare_name.size() != 3 && bare_name.size() != 6) return ScopeKind::None;
  if (equal_ci(bare_name, "LET")) return ScopeKind::Let;
  if (equal_ci(bare_name, "LAMBDA")) return ScopeKind::Lambda;
  return ScopeKind::None;
}

// Walks the text once and calls `emit` with its pieces in order: stretches of the text and the
// prefixes to put between them. Pieces split the text only where a name begins, never inside a
// character. The scope lists grow only inside LET and LAMBDA, so an ordinary formula allocates
// nothing.
template <class Emit>
void emit_with_prefixes(std::string_view text, Emit&& emit) {
  std::vector<ScopeFrame> frames;
  std::vector<std::string_view> params;
  ScopeKind opening = ScopeKind::None;  // a LET or LAMBDA whose "(" comes next
  size_t depth = 0;
  bool argument_start = false;  // nothing but blanks since the "(" or "," of the innermost scope
  char last = '\0';             // the last character other than a blank, before the current token
  size_t copied = 0;

  const auto insert = [&](size_t at, std::string_view prefix) {
    if (at > copied) emit(text.substr(copied, at - copied));
    emit(prefix);
    copied = at;
  };
  const auto in_scope = [&](std::string_view name) {
    return std::ranges::any_of(params, [&](std::string_view p) { return equal_ci(p, name); });
  };
  const auto at_scope_depth = [&] { return !frames.empty() && frames.back().depth == depth; };

  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const CharClass kind = char_class(c);
    if (kind == CharClass::Blank) {
      ++i;
      continue;
    }
    if (kind != CharClass::Name) {
      switch (kind) {
        case CharClass::Quote:
        case CharClass::Bracket:
          i = kind == CharClass::Bracket ? skip_formula_brackets(text, i) : skip_formula_quoted(text, i, c);
          argument_start = false;
          break;
        case CharClass::Hash:
          // An error literal is skipped whole: its letters are not names.
          i += std::max<size_t>(error_literal_length(text, i), 1);
          argument_start = false;
          break;
        case CharClass::Open:
          ++depth;
          if (c == '(' && opening != ScopeKind::None) {
            frames.push_back({depth, opening == ScopeKind::Lambda, 0, params.size()});
          }
          argument_start = at_scope_depth();
          ++i;
          break;
        case CharClass::Close:
          if (at_scope_depth()) {
            params.resize(frames.back().params_begin);
            frames.pop_back();
          }
          if (depth > 0) --depth;
          argument_start = false;
          ++i;
          break;
        case CharClass::Comma:
          if (at_scope_depth()) ++frames.back().argument;
          argument_start = at_scope_depth();
          ++i;
          break;
        default:
          argument_start = false;
          ++i;
          break;
      }
      opening = ScopeKind::None;
      last = c;
      continue;
    }

    // A name (or a number, which starts with a digit and is left alone).
    const size_t start = i;
    while (i < text.size() && char_class(text[i]) == CharClass::Name) ++i;
    const std::string_view name = text.substr(start, i - start);
    const char next = i < text.size() ? text[i] : '\0';
    bool declares = false;
    if (argument_start && (frames.back().lambda || frames.back().argument % 2 == 0)) {
      size_t after = i;
      while (after < text.size() && is_blank(text[after])) ++after;
      declares = after < text.size() && text[after] == ',';
    }
    // A name after "!" belongs to a sheet; one before "!" or "[" names a sheet or a table.
    const bool plain = is_formula_name_start(c) && last != '!' && next != '!' && next != '[';
    opening = ScopeKind::None;
    if (plain) {
      const size_t own = c == '_' ? formula_prefix_length(text, start) : 0;
      const std::string_view bare = name.substr(own);
      const bool own_parameter = own > 0 && equal_ci(name.substr(0, own), kFormulaParameterPrefix);
      if (declares) {
        if (own == 0) insert(start, kFormulaParameterPrefix);
        if (own == 0 || own_parameter) params.push_back(bare);
      } else if (own == 0 && !params.empty() && in_scope(name)) {
        insert(start, kFormulaParameterPrefix);
      } else if (next == '(') {
        if (own == 0) {
          if (std::string_view prefix = future_function_prefix(name); !prefix.empty()) insert(start, prefix);
        }
        if (!own_parameter) opening = scope_kind(bare);
      }
    }
    argument_start = false;
    last = 'a';
  }
  if (copied < text.size()) emit(text.substr(copied));
}

}  // namespace

std::string_view future_function_prefix(std::string_view name) {
  const SortedTable& table = sorted_table();
  if (name.empty() || name.size() > table.longest) return {};
  const char first = ascii_upper(name[0]);
  if (first < 'A' || first > 'Z') return {};
  const auto [begin, end] = table.by_letter[static_cast<size_t>(first - 'A')];
  for (size_t i = begin; i < end; ++i) {
    if (equal_ci(table.entries[i].name, name)) return table.entries[i].prefix;
  }
  return {};
}

std::string add_formula_prefixes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  emit_with_prefixes(text, [&](std::string_view piece) { out += piece; });
  return out;
}

void append_formula_xml_text(std::string& out, std::string_view text) {
  emit_with_prefixes(text, [&](std::string_view piece) { append_xml_text(out, piece, XmlTextKind::Element); });
}

}  // namespace vorpane
