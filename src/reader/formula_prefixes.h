// The file format stores every function newer than its first edition with a prefix
// ("_xlfn.XLOOKUP(", "_xlfn._xlws.FILTER(") and LET/LAMBDA parameter names as "_xlpm.x". The
// formula engine knows the functions by their plain names, so a formula read from a file loses
// these prefixes before it is stored and parsed: the model holds the formula as a person types it.
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

// The formula text without the file format's function and parameter prefixes: "_xlfn.",
// "_xlfn._xlws." and "_xlws." directly before a function name (a name followed by "("), and
// "_xlpm." directly before a name. Only at the start of a name: text literals, quoted sheet names,
// structured-reference brackets and names that merely contain the letters are left as they are.
// A text without any prefix comes back unchanged.
[[nodiscard]] std::string strip_formula_prefixes(std::string_view text);

// True when `text` may hold a prefix at all (a cheap test to skip the copy on most formulas).
[[nodiscard]] bool may_hold_formula_prefix(std::string_view text);

}  // namespace vorpane
