// The content part of an OpenDocument spreadsheet (content.xml) to sheets with their cell values and
// merged ranges and formulas, and its defined names. Styles, widths, hidden lines, annotations and
// settings are not read.
#pragma once

#include "reader/loaded_sheet.h"
#include "reader/package_archive.h"
#include "reader/read_options.h"
#include "reader/workbook_part.h"
#include "types/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// The cells all the tables of one file may make together under the default cell budget: repeat
// attributes make cells out of a few bytes, so the sheet limit alone would let a tiny file fill
// memory one table after another.
inline constexpr uint64_t kMaxOdsWorkbookCells = 20'000'000;

// The cells all the tables of one file may make together under a cell budget of
// `max_cells_per_sheet`: kMaxOdsWorkbookCells, or one sheet of the budget when that is more, and
// never more than the most sheets a workbook holds, each at the budget.
uint64_t ods_workbook_max_cells(uint64_t max_cells_per_sheet);

// One sheet per table element in document order, under its name as written ("Sheet1" without one).
// Dates and times are stored as serials, a cell's paragraphs are its lines, and a formula is kept in
// the engine's form beside the value it was saved with. Repeated cells and rows are stored at every
// position they cover, within the sheet's grid; empty ones cost nothing. Failures: a sheet whose
// copies pass the cell limit of check_sheet_limits, or sheets whose copies together pass
// ods_workbook_max_cells of the budget's max_cells_per_sheet, or of kMaxSheetCells without a budget
// ("workbook has too many cells: {} (maximum is {})"; a position holding a value, a formula or both
// counts once), reported as soon as they
// do and before any repeated row is copied; with a budget, the copies' work units past its
// max_work_units (msg_work_budget_exceeded at "content.xml");
// more tables than a workbook may hold (check_sheet_count, with the whole count); two tables whose
// names are equal apart from letter case (they would be one sheet); and, when a budget is given,
// its cancellation and deadline, polled as the walk goes. With `validate_as`, the text is checked as
// the part of that name by the XML document validator as it is walked (its prescan first), so that
// the budget covers the check too, and a failed check is the failure. Without it, malformed markup
// ends the walk with what was read.
//
// With `defined_names`, the named ranges and named expressions of the document (workbook-level) and
// of each table (local to its sheet), and each table's print ranges (as its _xlnm.Print_Area), are
// appended in document order, their references in A1 form ("Data!$B$2:$B$7"); more than
// kMaxDefinedNames names, or a formula over kMaxDefinedNameFormulaBytes, fail as a workbook part's would.
Result<std::vector<LoadedSheet>> parse_ods_content(std::string_view text, ReadBudget* budget = nullptr,
                                                  std::optional<std::string_view> validate_as = std::nullopt,
                                                  std::vector<DefinedNameEntry>* defined_names = nullptr);

// The most bytes a load reads of the content part, which holds every sheet, under a cell budget of
// `max_cells_per_sheet` (never less than any other part may hold): what the writer makes of the
// most cells the load takes in all the sheets together (ods_workbook_max_cells), a number in each,
// with room for the cells' texts (kMaxSharedStringBytes, as an .xlsx file's), and for styles, names
// and formulas.
uint64_t ods_content_max_bytes(uint64_t max_cells_per_sheet);

// parse_ods_content of the archive's content part, validated as it is walked, under the budget:
// the part is inflated a chunk at a time into the walk instead of being read whole first. The part
// must be UTF-8 (kMsgPartNotUtf8) and is held to its declared size as a part read whole is.
Result<std::vector<LoadedSheet>> read_ods_content(const PackageArchive& archive, ReadBudget& budget,
                                                  std::vector<DefinedNameEntry>* defined_names = nullptr);

// "ods file has two tables named '{}'", or, for names that differ in letter case only,
// "ods tables '{}' and '{}' have names that differ only in letter case".
std::string msg_ods_table_names_clash(std::string_view first, std::string_view second);

}  // namespace vorpane
