// The content part of an OpenDocument spreadsheet (content.xml) to sheets with their cell values and
// merged ranges and formulas. Styles, widths, hidden lines, annotations and settings are not read.
#pragma once

#include "reader/loaded_sheet.h"
#include "types/result.h"

#include <string_view>
#include <vector>

namespace vorpane {

// One sheet per table element in document order, under its name as written ("Sheet1" without one).
// Dates and times are stored as serials, a cell's paragraphs are its lines, and a formula is kept in
// the engine's form beside the value it was saved with. Repeated cells and rows are stored at every position they cover, within the sheet's grid;
// empty ones cost nothing. The only failure: a sheet whose copies pass the cell limit of
// check_sheet_limits, reported with its message as soon as they do. Malformed markup ends the walk
// with what was read (the part is validated before this runs).
Result<std::vector<LoadedSheet>> parse_ods_content(std::string_view text);

}  // namespace vorpane
