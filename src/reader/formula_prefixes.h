// The file format stores every function newer than its first edition with a prefix
// ("_xlfn.XLOOKUP(", "_xlfn._xlws.FILTER(") and LET/LAMBDA parameter names as "_xlpm.x". The
// formula engine knows the functions by their plain names, so a formula read from a file loses
// these prefixes before it is stored and parsed: the model holds the formula as a person types it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpane {

inline constexpr std::string_view kFormulaParameterPrefix = "_xlpm.";

// How formula text is cut into names, quoted stretches and structured-reference brackets, shared
// with the writer that puts the prefixes back. A name is made of letters, digits, "_", ".", "\"
// and any byte of a multi-byte character, and cannot begin with a digit or ".".
[[nodiscard]] constexpr bool is_formula_name_start(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '\\' || u >= 0x80;
}
[[nodiscard]] constexpr bool is_formula_name_char(char c) {
  return is_formula_name_start(c) || (c >= '0' && c <= '9') || c == '.';
}
// The end of the quoted stretch that opens at `at` with `quote`; a doubled quote stands for itself.
[[nodiscard]] size_t skip_formula_quoted(std::string_view text, size_t at, char quote);
// The end of the structured-reference bracket that opens at `at`: brackets nest, and "'" escapes
// the character after it inside them.
[[nodiscard]] size_t skip_formula_brackets(std::string_view text, size_t at);
// The length of the prefix ("_xlfn._xlws.", "_xlfn.", "_xlws." or "_xlpm.", any letter case) that
// the name at `at` begins with, whatever follows it; 0 when none does.
[[nodiscard]] size_t formula_prefix_length(std::string_view text, size_t at);

// The formula text without the file format's function and parameter prefixes: "_xlfn.",
// "_xlfn._xlws." and "_xlws." directly before a function name (a name followed by "("), and
// "_xlpm." directly before a name. Only at the start of a name: text literals, quoted sheet names,
// structured-reference brackets and names that merely contain the letters are left as they are.
// A text without any prefix comes back unchanged.
[[nodiscard]] std::string strip_formula_prefixes(std::string_view text);

// True when `text` may hold a prefix at all (a cheap test to skip the copy on most formulas).
[[nodiscard]] bool may_hold_formula_prefix(std::string_view text);

}  // namespace vorpane
