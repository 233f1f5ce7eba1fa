// The conditionalFormatting element of a sheet's conditional format as a save writes it.
#pragma once

#include "reader/validation_ranges.h"
#include "workbook/conditional_format_records.h"

#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// The element as it was read, with sqref set to the record's ranges when an edit moved them and
// every rule formula and threshold put back, escaped, when an edit rewrote one. Cannot fail.
std::string conditional_format_xml(const ConditionalFormat& format);

// A rule element's text with each slot's formula put back, escaped for where it stands (element
// text, or an attribute value, an apostrophe-quoted one included); as it is when the slots and the
// formulas do not pair one to one. Serves every record that keeps its formulas beside its text.
std::string element_with_formulas(std::string_view xml, std::span<const FormulaSlot> slots,
                                  std::span<const std::string> formulas);

}  // namespace vorpane
