// The first styles pass: number formats set on cells become cell formats whose numFmtId names the
// code, through a built-in id, the file's own custom format or a new numFmt.
#pragma once

#include "workbook/workbook_state.h"
#include "writer/styles/style_passes.h"

#include "types/flat_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// The custom numFmt codes of a styles text (entity-resolved), by id.
FlatMap<uint32_t, std::string> read_custom_number_formats(std::string_view styles);

// The built-in id of a code (compared byte for byte), "General" being 0.
std::optional<uint32_t> builtin_number_format_id(std::string_view code);

// No change when no cell has a number-format edit. Never fails.
std::optional<CellStylesResult> write_number_format_styles(const WorkbookState& wb, std::string_view styles);

}  // namespace vorpane
