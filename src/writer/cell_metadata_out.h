// The cell metadata part a save writes when a sheet holds a dynamic-array formula: one record that
// marks a formula as a dynamic array, which every such formula cell names with cm="1". A program
// that knows dynamic arrays spills those formulas; any other sees array formulas over their blocks.
#pragma once

#include "workbook/workbook_state.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr std::string_view kCellMetadataPart = "xl/metadata.xml";
inline constexpr std::string_view kCellMetadataContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";
inline constexpr std::string_view kCellMetadataRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";

// The part's text.
std::string_view cell_metadata_part_text();

// The one-cell formulas entered here that compute on arrays inside (SUM(A1:A3*B1:B3)), by sheet,
// as sorted cell keys: they are flagged as dynamic arrays too, so that a program reading the file
// computes them as this one does instead of taking one cell of each range.
PerSheet<std::vector<uint64_t>> one_cell_array_formulas(const WorkbookState& wb);

// Whether a sheet holds a formula the save flags as a dynamic array: one that spills, or would
// spill and is blocked, or one of `one_cell`.
bool writes_dynamic_arrays(const WorkbookState& wb, const PerSheet<std::vector<uint64_t>>& one_cell);

}  // namespace vorpane
