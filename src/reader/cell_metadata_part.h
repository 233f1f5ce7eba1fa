// The cell metadata part of a workbook (xl/metadata.xml): which cell metadata records mark a formula
// as a dynamic array. A cell's cm attribute names one of its records (from 1); a dynamic-array
// formula is the one whose record points at dynamic array properties with fDynamic set.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorpane {

// The cm values (from 1, ascending) whose record marks a dynamic array. Never fails: what the text
// does not say clearly marks nothing.
std::vector<uint32_t> dynamic_array_cell_metadata(std::string_view metadata_text);

}  // namespace vorpane
