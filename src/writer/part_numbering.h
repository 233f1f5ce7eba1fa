// The numbers N of the part names "xl/worksheets/sheet{N}.xml" and "xl/tables/table{N}.xml". New
// parts are numbered above every number in use, in the order the save plan hands them out; numbers
// are never reused and gaps are not filled.
#pragma once

#include "writer/save_plan.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorpane {

// The number of a worksheet (table) part name: the text between the prefix and ".xml" read as an
// unsigned 32-bit decimal with an optional "+"; none for any other name.
std::optional<uint32_t> worksheet_part_number(std::string_view name);
std::optional<uint32_t> table_part_number(std::string_view name);
// The numbers of every source name that has one (map order, duplicates kept).
std::vector<uint32_t> collect_worksheet_part_numbers(const SourcePartTexts& parts);
std::vector<uint32_t> collect_table_part_numbers(const SourcePartTexts& parts);

}  // namespace vorpane
