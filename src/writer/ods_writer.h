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
#include <functional>
#include <string>
#include <string_view>

namespace vorpane {

inline constexpr char kOdsMediaType[] = "application/vnd.oasis.opendocument.spreadsheet";

// A table of at most this many positions (rows times columns) is written densely, one cell element
// per position; a larger one with repeat counts, so that work and memory follow the stored cells.
inline constexpr uint64_t kOdsDenseTablePositions = 1'048'576;

// Takes the content text piece by piece as it is built; its failure ends the writing. It is also
// handed an empty piece every so many cells while a large sheet is gathered and checked, before
// any of its text is made, so that a sink that polls a cancellation is asked often enough.
using OdsContentSink = std::function<Result<void>(std::string_view)>;

// The text of content.xml, handed to the sink in pieces (at every sheet's end, and within a sheet
// about every mebibyte). Fails, naming the place, on a text XML cannot hold or a cell outside the
// grid; what the sink took by then is not a whole document.
Result<void> write_ods_content(const WorkbookState& wb, const OdsContentSink& sink);
// The whole text of content.xml.
Result<std::string> ods_content_xml(const WorkbookState& wb);
// Writes the package to the path through a temporary file, always flushed: the mimetype entry
// stored first, then the manifest and the content deflated as the content is built. The state's
// cancellation flag is looked at before anything is written, between the content's pieces and
// before publishing ("CANCELED: workbook save was canceled", "... before publish"); a save that
// stops for any reason deletes its temporary file and leaves the target as it was.
Result<void> write_ods_package(const VmState& state, std::string_view path, const CancellationHandle& cancel);

}  // namespace vorpane
