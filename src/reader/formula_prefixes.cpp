#include "reader/formula_prefixes.h"

#include "types/ascii.h"

#include <array>
#include <cstddef>

namespace vorpane {

namespace {

bool starts_with_ci(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

// The function prefixes, longest first so that "_xlfn._xlws." is taken whole.
constexpr std::array<std::string_view, 3> kFunctionPrefixes = {"_xlfn._xlws.", "_xlfn.", "_xlws."};
constexpr std::string_view kParameterPrefix = kFormulaParameterPrefix;

// The length of the prefix standing at `at` (which begins a name), or 0 when none does.
size_t prefix_length_at(std::string_view text, size_t at) {
  for (std::string_view prefix : kFunctionPrefixes) {
    if (!starts_with_ci(text, at, prefix)) continue;
    // Only before a function name: the name runs to a "(".
    size_t end = at + prefix.size();
    if (end >= text.size() || !is_formula_name_start(text[end])) return 0;
    while (end < text.size() && is_formula_name_char(text[end])) ++end;
    return end < text.size() && text[end] == '(' ? prefix.size() : 0;
  }
  if (starts_with_ci(text, at, kParameterPrefix)) {
    const size_t end = at + kParameterPrefix.size();
    return end < text.size() && is_formula_name_start(text[end]) ? kParameterPrefix.size() : 0;
  }
  return 0;
}

}  // namespace

size_t skip_formula_quoted(std::string_view text, size_t at, char quote) {
  size_t i = at + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return text.size();
}

size_t skip_formula_brackets(std::string_view text, size_t at) {
  size_t depth = 0;
  size_t i = at;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      i += 2;
      continue;
    }
    if (c == '[') ++depth;
    if (c == ']' && --depth == 0) return i + 1;
    ++i;
  }
  return text.size();
}

size_t formula_prefix_length(std::string_view text, size_t at) {
  for (std::string_view prefix : kFunctionPrefixes) {
    if (starts_with_ci(text, at, prefix)) return prefix.size();
  }
  return starts_with_ci(text, at, kParameterPrefix) ? kParameterPrefix.size() : 0;
}

bool may_hold_formula_prefix(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '_' && (text[i + 1] == 'x' || text[i + 1] == 'X')) return true;
  }
  return false;
}

std::string strip_formula_prefixes(std::string_view text) {
  if (!may_hold_formula_prefix(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t end = skip_formula_quoted(text, i, c);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '[') {
      const size_t end = skip_formula_brackets(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (is_formula_name_char(c)) {
      // A name starts here (the previous character was not part of one): drop prefixes standing at
      // its start (a parameter may follow a function prefix only in hand-made text; take both).
      while (const size_t length = prefix_length_at(text, i)) i += length;
      size_t end = i;
      while (end < text.size() && is_formula_name_char(text[end])) ++end;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace vorpane
