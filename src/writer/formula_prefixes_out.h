// Formula text as the file format stores it. The model holds a formula as a person types it
// ("XLOOKUP(…)"); the file stores every function newer than the format's first edition with a
// prefix ("_xlfn.XLOOKUP(…)", "_xlfn._xlws.FILTER(…)") and the parameter names of LET and LAMBDA
// as "_xlpm.x", and a spreadsheet program shows #NAME? for such a function written without it.
// The reader takes the prefixes off (reader/formula_prefixes.h); these put them back.
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

// The prefix the file format stores before the function `name` (any letter case, without "(" or
// a prefix of its own): "_xlfn.", "_xlfn._xlws.", or empty for a function stored as it is. The
// table is built from data/future-functions.txt.
[[nodiscard]] std::string_view future_function_prefix(std::string_view name);

// The formula text (without its leading "=") with the prefixes put in: before a listed function
// name directly followed by "(", and "_xlpm." before every parameter a LET or LAMBDA declares and
// every use of it inside that call. Text literals, quoted sheet names, structured-reference
// brackets, names qualified by a sheet and names that already carry a prefix are left as they
// stand, so the text of a file comes back unchanged and adding twice changes nothing.
[[nodiscard]] std::string add_formula_prefixes(std::string_view text);

// The same text XML-escaped for an element and appended to `out`, without a copy of the formula
// (a formula without anything to prefix is escaped in one piece).
void append_formula_xml_text(std::string& out, std::string_view text);

}  // namespace vorpane
