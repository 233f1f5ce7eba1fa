// Access to a sheet that changes state beyond the workbook's own records: write access to cells
// (which makes the VM's Range.End occupancy indexes stale), activation, and the protection check
// (which records the failure detail the macro diagnosis reports). The plain lookups are in
// workbook/sheet_registry.h, included here.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"
#include "workbook/sheet_registry.h"

#include <string_view>

namespace vorpane {

Result<void> activate_sheet(VmState& state, std::string_view name);
// Activation by the key of an existing sheet; cannot fail.
void activate_sheet_key(VmState& state, SheetKey key) noexcept;
// Write access (nullptr when there is no such sheet). Marks the occupancy indexes stale, drops the
// sheet's tiles and append cursor first.
Result<SheetCells*> find_sheet_cells_mut(VmState& state, std::string_view name);
// The same for a write that reports the cells it changes to note_cells_written afterwards, which
// keeps the occupancy index from a full rebuild.
Result<SheetCells*> find_sheet_cells_for_noted_write(VmState& state, std::string_view name);
// The same for a sheet already given by its key (lower-cased), as the single-cell write has it.
Result<SheetCells*> find_sheet_cells_for_noted_write_key(VmState& state, const SheetKey& key);
// The cell version of the sheet (0 when there is no such sheet): taken before a noted write.
uint64_t sheet_cells_version(const VmState& state, std::string_view key);
// As find_sheet_cells_mut for the active sheet; also clears recalc_maps_in_step.
Result<SheetCells*> active_sheet_cells_mut(VmState& state);
// Fails with "Cannot edit: sheet '{}' is protected" (recording the failure detail) for a protected
// sheet.
Result<void> check_sheet_not_protected(VmState& state, std::string_view key, std::string_view display_name);

}  // namespace vorpane
