// One cell format (an xf record of cellXfs) built from a style edit on top of the record a cell,
// row or column had.
#pragma once

#include "types/result.h"
#include "workbook/style_records.h"
#include "writer/styles/style_lists.h"

#include <cstdint>
#include <string_view>

namespace vorpane {

// "named style '{}' not found in this file's <cellStyles>"
std::string msg_named_style_not_found(std::string_view name);

// The cellXfs index of the record that the base at `current` becomes under `args`: a named style
// replaces the base, then number format, font, fill, border, alignment and protection are applied; fonts, fills,
// borders and the record itself are found by exact text or appended. Fails only on a named style
// the styles text does not define.
Result<uint32_t> compose_cell_xf(uint32_t current, const StyleArgs& args, StyleLists& lists, std::string_view styles);

}  // namespace vorpane
