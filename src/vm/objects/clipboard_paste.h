// Range.Copy and the pastes that read what it left: a snapshot of the copied cells' values kept in
// the VM's clipboard, and the paste of that snapshot into the active sheet, refused with the cause
// recorded for the macro diagnosis when the destination's shape, areas or merges do not fit.
#pragma once

#include "types/address.h"
#include "types/result.h"

#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;

// Replaces the clipboard with a snapshot of the areas of the sheet (by key; a missing sheet has no
// cells). Only the stored cells are kept. Fails only when the thread's work meter stops the work
// (its message), with the clipboard as it was.
Result<void> range_copy_to_clipboard(VmState& state, std::string_view sheet_key, const std::vector<CellRect>& areas,
                             std::string source_text);

// Pastes the clipboard into the active sheet at the destination text (transposed when asked; with
// `values_only` a formula arrives as the value it had when copied, as xlPasteValues pastes).
// Changes no cell when refused; the clipboard stays as it was either way.
Result<void> range_paste(VmState& state, std::string_view destination, bool transpose, bool values_only = false);

// range_paste onto the sheet with that key, made active for the paste only: the sheet active
// before comes back whatever the paste gives.
Result<void> range_paste_on_sheet(VmState& state, std::string_view sheet_key, std::string_view destination,
                                  bool transpose, bool values_only = false);

}  // namespace vorpane
