// A stored formula in the form an OpenDocument cell holds it: SUM(A1:B2,Data!C3) becomes
// of:=SUM([.A1:.B2];[$Data.C3]).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// The table:formula text for a formula in the engine's form (a leading '=' optional); none when the
// formula does not parse, so that its cell is written with its value alone.
std::optional<std::string> ods_formula_text(std::string_view formula);

// The cell range address of a text that is one reference with its sheet, "Data!$A$1:$B$2" (a '='
// and white space around it allowed), in the format's form: "$Data.$A$1:.$B$2". None for any other
// text.
std::optional<std::string> ods_range_address(std::string_view reference);

}  // namespace vorpane
