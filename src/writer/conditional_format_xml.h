// The conditionalFormatting element of a sheet's conditional format as a save writes it.
#pragma once

#include "workbook/conditional_format_records.h"

#include <string>

namespace vorpane {

// The element as it was read, with sqref set to the record's ranges when an edit moved them and
// every rule formula and threshold put back, escaped, when an edit rewrote one. Cannot fail.
std::string conditional_format_xml(const ConditionalFormat& format);

}  // namespace vorpane
