// Saving the cells of a workbook as an OpenDocument spreadsheet: a package of three entries
// (mimetype, manifest, content) built whole in memory and published through a temporary file.
// Values and formulas (in the format's own syntax, beside their values) are written, one table per
// sheet in tab order under the sheet's name; no styles, layout or other records.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"
#include "workbook/workbook_state.h"
#include "writer/save_guards.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

inline constexpr char kOdsMediaType[] = "application/vnd.oasis.opendocument.spreadsheet";

// A table of at most this many positions (rows times columns) is written densely, one cell element
// per position; a larger one with repeat counts, so that work and memory follow the stored cells.
inline constexpr uint64_t kOdsDenseTablePositions = 1'048'576;

// The text of content.xml. Fails, naming the place, on a text XML cannot hold or a cell outside
// the grid.
Result<std::string> ods_content_xml(const WorkbookState& wb);
// The package bytes.
Result<std::string> build_ods_package(const WorkbookState& wb);
// Builds the package and writes it to the path through a temporary file, always flushed.
Result<void> write_ods_package(const VmState& state, std::string_view path);

}  // namespace vorpane
