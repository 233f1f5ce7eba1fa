// Saving the cells of a workbook as an OpenDocument spreadsheet: a package of three entries
// (mimetype, manifest, content) built whole in memory and published through a temporary file.
// Values and formulas (in the format's own syntax, beside their values) are written, one table per
// sheet in tab order under the sheet's name; dates and times as such, but no styles, layout or
// other records.
#pragma once

#include "reader/read_options.h"
#include "reader/workbook_part.h"
#include "types/result.h"
#include "vm/vm_state.h"
#include "workbook/workbook_state.h"
#include "writer/save_guards.h"

#include <cstdint>
#include <functional>
#include <span>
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

// "the .ods content would hold more than {} bytes, the most a load reads of it under
// max_cells_per_sheet={}: nothing was saved (...)": a save whose content part would not load back
// under the cell budget the workbook was loaded with.
std::string msg_ods_content_too_large(uint64_t maximum, uint64_t max_cells_per_sheet);

// "the .ods would hold {} cells, more than the {} a load reads of one file under
// max_cells_per_sheet={}: nothing was saved (...)": the same for the cells of all the sheets.
std::string msg_ods_too_many_cells_to_save(uint64_t cells, uint64_t maximum, uint64_t max_cells_per_sheet);

// "cannot save as .ods: the defined name '{}' ({}) has no form in an .ods file; delete it or save as
// .xlsx", with the name ("Sheet!Name" for a sheet's own) and its formula.
std::string msg_ods_name_unwritable(std::string_view name, std::string_view formula);

// The defined names in the format's form. A name of one reference with its sheet is a named range,
// any other formula the format can write a named expression (workbook-level ones in the document's
// list, a sheet's own in its table's), and a sheet's print area the table's print ranges; the filter
// database Excel keeps beside an autofilter goes with the filter, which an .ods file does not hold.
struct OdsDefinedNames {
  std::string document;               // the spreadsheet's named-expressions element, or empty
  PerSheet<std::string> tables;       // a table's own named-expressions element
  PerSheet<std::string> print_ranges; // a table's print-ranges attribute value
};
// The names as a save writes them (saved_defined_names), sheet positions in the workbook's tab
// order. Fails with msg_ods_name_unwritable for the first name the format cannot hold: a formula
// it has no form for (one the formula language does not read, a list of areas other than a print
// area), or another of Excel's built-in names (print titles and the like).
Result<OdsDefinedNames> ods_defined_names(const WorkbookState& wb, std::span<const DefinedNameEntry> names);

// The text of content.xml, handed to the sink in pieces (at every sheet's end, and within a sheet
// about every mebibyte). Fails, naming the place, on a text XML cannot hold or a cell outside the
// grid, and with msg_ods_too_many_cells_to_save once the sheets gathered hold more cells (positions
// the load reads a value or a formula from) than ods_workbook_max_cells(max_cells_per_sheet), before
// the text of the sheet that passes it is made; what the sink took by then is not a whole document.
// A number (or Date) whose cell's format shows a date or time is written as a date or time
// cell (office:date-value, office:time-value) counted in the workbook's date system (`date1904`),
// so that every program shows it as one; a number no calendar date stands for (negative, past
// 9999, the 1900 system's serials 0 and 60) stays a number.
Result<void> write_ods_content(const WorkbookState& wb, const OdsContentSink& sink, bool date1904 = false);
// The same with the workbook's defined names.
Result<void> write_ods_content(const WorkbookState& wb, const OdsContentSink& sink, const OdsDefinedNames& names,
                               bool date1904, uint64_t max_cells_per_sheet = kDefaultMaxCellsPerSheet);
// The whole text of content.xml.
Result<std::string> ods_content_xml(const WorkbookState& wb, bool date1904 = false);
// Writes the package to the path through a temporary file, always flushed (the defined names are
// put in the format's form first: a name it cannot hold fails the save before any file is made): the mimetype entry
// stored first, then the manifest and the content deflated as the content is built, within what a
// load under the state's max_cells_per_sheet reads (ods_workbook_max_cells, ods_content_max_bytes;
// msg_ods_content_too_large past the bytes). The state's
// cancellation flag is looked at before anything is written, between the content's pieces and
// before publishing ("CANCELED: workbook save was canceled", "... before publish"); a save that
// stops for any reason deletes its temporary file and leaves the target as it was.
Result<void> write_ods_package(const VmState& state, std::string_view path, const CancellationHandle& cancel);

}  // namespace vorpane
