// The content part of an OpenDocument spreadsheet (content.xml) to sheets with their cell values and
// merged ranges. Styles, widths, hidden lines, formulas, annotations and settings are not read.
#pragma once

#include "reader/loaded_sheet.h"
#include "types/result.h"

#include <string_view>
#include <vector>

namespace vorpane {

// One sheet per table element in document order, named by its name lower-cased ("sheet1" without
// one). Repeated cells and rows are stored at every position they cover, within the sheet's grid;
// empty ones cost nothing. The only failure: a sheet whose copies pass the cell limit of
// check_sheet_limits, reported with its message as soon as they do. Malformed markup ends the walk
// with what was read (the part is validated before this runs).
Result<std::vector<LoadedSheet>> parse_ods_content(std::string_view text);

}  // namespace vorpane
