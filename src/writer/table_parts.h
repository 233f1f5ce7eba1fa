// Table parts of a saved package: a table made in this workbook written whole, and a table loaded
// from the source package patched at text level with its pending edits.
#pragma once

#include "types/address.h"
#include "workbook/table_records.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// The order of the children of a table element that an inserted child respects.
inline constexpr std::string_view kTableChildOrder[] = {"autoFilter", "sortState", "tableColumns", "tableStyleInfo"};

// "A1:B2", the colon written for a single cell too ("A1:A1").
std::string table_ref_text(const CellRect& ref);

// The part of a table without a source part; `id` is the N of its part name xl/tables/table{N}.xml.
// The autofilter spans the table's own autofilter range, else the whole ref; headerRowCount="1" and
// totalsRowShown="0" always, totalsRowCount when the table has a totals row. The columns keep their
// totals-row functions, labels and formulas and their calculated-column formulas.
std::string write_new_table_part(const TableDef& table, uint32_t id);

// The source part text with the edits applied in order, each on the text the previous one left.
// Never fails: an edit whose target element is missing leaves the text as it was.
std::string patch_table_part(std::string_view part_text, std::span<const TableEdit> edits);

}  // namespace vorpane
