// A table part (such as xl/tables/table1.xml) to the table it defines: its range, header and totals
// rows, columns with their calculated-column formulas, style and autofilter.
#pragma once

#include "workbook/table_records.h"

#include <optional>
#include <string_view>

namespace vorpane {

// Never fails: a part without a table element whose ref is a two-corner range gives none; other
// missing or unusable attributes take their defaults; malformed markup ends the walk with what was
// read. The part path is left for the caller to fill.
std::optional<TableDef> parse_table_part(std::string_view part_text);

}  // namespace vorpane
