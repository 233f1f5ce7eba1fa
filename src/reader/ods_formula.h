// Formulas of OpenDocument cells (table:formula="of:=SUM([.A1:.B2];[Data.C3])") in the form the
// formula engine reads (SUM(A1:B2,Data!C3)).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// The formula without its namespace prefix ("of:", "oooc:", "msoxl:") and leading '=', with each
// bracketed reference written in A1 form (a sheet qualifier quoted where it must be), ';' between
// arguments as ',', and inline arrays' ';' and '|' as ',' and ';'. Texts in double quotes are kept
// as written. A formula under "msoxl:" is in Excel's syntax already and comes back as written. None
// for an empty formula or an unterminated reference or text.
std::optional<std::string> ods_formula_to_a1(std::string_view formula);

}  // namespace vorpane
