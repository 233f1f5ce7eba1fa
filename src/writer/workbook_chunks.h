// The elements a source workbook part carries into the regenerated xl/workbook.xml, taken from the
// source text of a save that rewrites its package.
#pragma once

#include "vm/vm_state.h"
#include "writer/save_plan.h"
#include "writer/workbook_part_writer.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// The first workbookView of a bookViews element with its activeTab and firstSheet pointed at the
// first visible sheet where they name a position past the last sheet or a hidden sheet (possible
// after sheets were deleted or moved). `states` gives each output sheet's visibility by position.
std::string repoint_book_views(std::string_view book_views, std::span<const SheetState> states);

// The chunks of the source workbook text of the plan; all absent without one.
WorkbookChunks workbook_chunks_from_source(const VmState& state, const SavePlan& plan,
                                           std::span<const SheetPlan> sheets, std::span<const SheetState> states,
                                           const PassthroughSet& passthrough);

}  // namespace vorpane
