// A worksheet's code name (the name VBA knows the sheet by), from its sheetPr element.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// The value of the first qualifying occurrence of `name="…"` (or single quotes) in an element's
// text: the name must stand alone (no letter, digit, ':' or '_' on either side), white space may
// surround the '='; the value is taken verbatim, references undecoded.
std::optional<std::string> raw_attribute_value(std::string_view element_text, std::string_view name);

// The codeName attribute of the first sheetPr element, else the val of the first codeName element
// inside it; none when absent or empty.
std::optional<std::string> worksheet_code_name(std::string_view worksheet_text);

}  // namespace vorpane
