// The first styles pass: number formats set on cells become cell formats whose numFmtId names the
// code, through a built-in id, the file's own custom format or a new numFmt.
#pragma once

#include "workbook/workbook_state.h"
#include "writer/styles/number_format_ids.h"
#include "writer/styles/style_passes.h"

#include "types/flat_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// No change when no cell has a number-format edit. Never fails.
std::optional<CellStylesResult> write_number_format_styles(const WorkbookState& wb, std::string_view styles);

}  // namespace vorpane
