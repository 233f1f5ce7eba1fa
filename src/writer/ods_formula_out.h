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

// The table:formula text of a cell's formula: ods_formula_text's, or for a formula outside the
// formula language (=B2^2 from another program) the text as Excel writes it under the namespace the
// format gives Excel's syntax, "msoxl:=B2^2", so that the formula is kept for the program opening
// the file. Empty for an empty formula.
std::string ods_cell_formula_text(std::string_view formula);

// The cell range address of a text that is one reference with its sheet, "Data!$A$1:$B$2" (a '='
// and white space around it allowed), in the format's form: "$Data.$A$1:.$B$2". None for any other
// text.
std::optional<std::string> ods_range_address(std::string_view reference);

}  // namespace vorpane
