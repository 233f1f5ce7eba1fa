// The cell metadata part a save writes when a sheet holds a dynamic-array formula: one record that
// marks a formula as a dynamic array, which every such formula cell names with cm="1". A program
// that knows dynamic arrays spills those formulas; any other sees array formulas over their blocks.
#pragma once

#include "workbook/workbook_state.h"

#include <string_view>

namespace vorpane {

inline constexpr std::string_view kCellMetadataPart = "xl/metadata.xml";
inline constexpr std::string_view kCellMetadataContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";
inline constexpr std::string_view kCellMetadataRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";

// The part's text.
std::string_view cell_metadata_part_text();

// Whether a sheet holds a formula the save flags as a dynamic array: one that spills, or would
// spill and is blocked.
bool writes_dynamic_arrays(const WorkbookState& wb);

}  // namespace vorpane
