// The rows and cells of a worksheet part: the text between <sheetData> and </sheetData>.
#pragma once

#include "types/result.h"
#include "workbook/workbook_state.h"
#include "writer/cancellable_output.h"
#include "writer/shared_strings_writer.h"
#include "writer/worksheet_writer.h"

#include <string_view>

namespace vorpane {

// Writes one row element per row that holds a stored cell, a styled cell, a height, a row style or
// lies in a hidden interval, in ascending order, each with its cells in ascending column, one write
// per row. `key` is the lower-cased sheet key. Nothing at all for a sheet without a cell map; cells
// in row 0 or column 0 are never written. The first write error ends it.
Result<void> write_worksheet_rows(const WorkbookState& wb, std::string_view key, const SharedStringIndex& strings,
                                  const WorksheetStyleMaps& replacements, CancellableOutput& out);

}  // namespace vorpane
