// The checks a package save makes around writing: the finished temporary file read back for its two
// required parts before it may be published, the refusal of structural edits that chart, drawing or
// pivot references would not survive, and the choice of compression for a worksheet entry.
#pragma once

#include "types/result.h"
#include "workbook/sheet_cells.h"
#include "writer/save_plan.h"

#include <string>
#include <string_view>

namespace vorpane {

inline constexpr char kMsgStructuralEditRejected[] =
    "OOXML structural edit rejected: chart/drawing or pivot references cannot yet be rewritten safely; save "
    "without the structural edit or use a workbook without these objects";

// A worksheet entry is stored without compression when its sheet has more than this many cells.
inline constexpr size_t kStoredWorksheetMinCells = 10'000;

// "missing {}: {}", "cannot read {}: {}", "required part {} is empty".
std::string msg_missing_output_part(std::string_view name, std::string_view reason);
std::string msg_cannot_read_output_part(std::string_view name, std::string_view reason);
std::string msg_output_part_empty(std::string_view name);

// Opens the archive at the path and reads "[Content_Types].xml", then "xl/workbook.xml", whole and
// with their checksums verified; each must exist and hold at least one byte. The failure texts are
// the platform's, the archive reader's or the three above.
Result<void> validate_output_package(const std::string& path);

// Whether chart, drawing or pivot references of the source would be left wrong by a structural
// edit: never after a rename only; otherwise a workbook with pivot caches, or worksheets with
// drawings together with chart or pivot relationships. Plain byte searches.
bool has_unrewritable_part_references(const SourcePartTexts& parts, bool structure_rename_only);

// More than 9,999 cells, each an Integer, Float, Boolean, Date or Empty: the entry is stored.
bool stores_worksheet_uncompressed(const SheetCells* cells);

}  // namespace vorpane
