#include "writer/formula_prefixes_out.h"

#include "reader/formula_prefixes.h"
#include "reader/xml/xml_part_text.h"
#include "types/error_code.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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

// Longer than any listed name: such a name is never looked up.
constexpr size_t kLongestLookup = 64;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

const auto& sorted_table() {
  static const auto table = [] {
    std::array<FutureFunction, std::size(kListed)> t{};
    std::ranges::copy(kListed, t.begin());
    std::ranges::sort(t, {}, &FutureFunction::name);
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

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'' || c == '[') {
      i = c == '[' ? skip_formula_brackets(text, i) : skip_formula_quoted(text, i, c);
      last = c;
      argument_start = false;
      opening = ScopeKind::None;
      continue;
    }
    if (!is_formula_name_char(c)) {
      if (const size_t length = c == '#' ? error_literal_length(text, i) : 0; length > 0) {
        i += length;
        last = '#';
        argument_start = false;
        opening = ScopeKind::None;
        continue;
      }
      if (c == '(' || c == '{') {
        ++depth;
        if (c == '(' && opening != ScopeKind::None) {
          frames.push_back({depth, opening == ScopeKind::Lambda, 0, params.size()});
        }
        argument_start = at_scope_depth();
      } else if (c == ')' || c == '}') {
        if (at_scope_depth()) {
          params.resize(frames.back().params_begin);
          frames.pop_back();
        }
        if (depth > 0) --depth;
        argument_start = false;
      } else if (c == ',') {
        if (at_scope_depth()) ++frames.back().argument;
        argument_start = at_scope_depth();
      } else {
        argument_start = false;
      }
      opening = ScopeKind::None;
      last = c;
      ++i;
      continue;
    }

    // A name (or a number, which starts with a digit and is left alone).
    const size_t start = i;
    while (i < text.size() && is_formula_name_char(text[i])) ++i;
    const std::string_view name = text.substr(start, i - start);
    const char next = i < text.size() ? text[i] : '\0';
    size_t after = i;
    while (after < text.size() && is_blank(text[after])) ++after;
    const bool declares = argument_start && after < text.size() && text[after] == ',' &&
                          (frames.back().lambda || frames.back().argument % 2 == 0);
    // A name after "!" belongs to a sheet; one before "!" or "[" names a sheet or a table.
    const bool plain = is_formula_name_start(c) && last != '!' && next != '!' && next != '[';
    opening = ScopeKind::None;
    if (plain) {
      const size_t own = formula_prefix_length(text, start);
      const std::string_view bare = name.substr(own);
      const bool own_parameter = own > 0 && equal_ci(name.substr(0, own), kFormulaParameterPrefix);
      if (declares) {
        if (own == 0) insert(start, kFormulaParameterPrefix);
        if (own == 0 || own_parameter) params.push_back(bare);
      } else if (own == 0 && in_scope(name)) {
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
  if (name.empty() || name.size() > kLongestLookup) return {};
  std::array<char, kLongestLookup> buffer{};
  std::ranges::transform(name, buffer.begin(), ascii_upper);
  const std::string_view upper(buffer.data(), name.size());
  const auto& table = sorted_table();
  const auto it = std::ranges::lower_bound(table, upper, {}, &FutureFunction::name);
  return it != table.end() && it->name == upper ? it->prefix : std::string_view();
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
