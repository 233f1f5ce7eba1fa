// The checks a package save makes around writing: the finished temporary file read back for its two
// required parts before it may be published, the check of every part it wrote, and the choice of
// compression for a worksheet entry.
#pragma once

#include "types/result.h"
#include "workbook/sheet_cells.h"
#include "writer/save_plan.h"

#include <string>
#include <string_view>

namespace vorpane {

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

// The check of one part the save wrote (generated or patched), before the package may be
// published: the well-formedness and shape checks the reader makes of every part (without its limits
// on element and attribute counts, which a large sheet passes), and every prefix of an element or
// attribute name declared where it is used. Parts whose name ends in neither ".xml" nor ".rels" are
// not XML and pass. The message names the part: "part {} is not well-formed XML: {}".
Result<void> check_written_part(std::string_view name, std::string_view text);

// More than 9,999 cells, each an Integer, Float, Boolean, Date or Empty: the entry is stored.
bool stores_worksheet_uncompressed(const SheetCells* cells);

}  // namespace vorpane
