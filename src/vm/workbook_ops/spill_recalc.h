// Dynamic-array spills: how an Array result is shown in the cells.
//
// A recalculation leaves an Array result in its formula's cell and notes the cell
// (note_spill_candidate); the spill pass then spreads it over its block, the anchor holding the
// first value and the cells below and to the right the rest, in the result's rows and columns, so
// that no cell keeps a list. The block is recorded in the sheet's spill anchors: its cells are
// plain values to every reader, and they follow the anchor when it is recalculated (a block that
// grows, shrinks or moves clears the cells it no longer covers). A block that leaves the sheet or
// meets a cell in use is not written: the anchor shows #SPILL! and the block is recorded as blocked
// until a write into it frees it. A result of no elements shows #CALC!. An array formula with a
// fixed block (array_formulas) never spills: the block shows the result, #N/A where it has no
// element, and its one-cell kind the first element.
#pragma once

#include "formula/formula_ast.h"
#include "types/address.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/vm_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// "#SPILL!: target cell {}:{} is occupied" (row, column)
std::string msg_spill_target_occupied(uint32_t row, uint32_t col);

// Fails with "#SPILL!: target cell {}:{} is occupied" at the first position of the block (row by
// row, skipping the anchor) that holds a formula or a value other than Empty, unless it is a value
// of the block this same anchor spilled before. Reads the given sheet.
Result<void> check_spill_target_free(const VmState& state, std::string_view sheet_key, const SpillRect& rect);

// The spill pass over the cells noted since it last ran: spreads, moves, blocks or clears each
// noted anchor's block. The cells whose values it changed (the anchors included) are marked
// changed, so that the formulas reading them run again. True when it changed a cell; fails only
// when memory runs out or a tile cannot be dropped.
Result<bool> spill_array_results(VmState& state);
// The same, appending the cells it changed on `report_sheet` to `report`.
Result<bool> spill_array_results(VmState& state, std::string_view report_sheet, std::vector<CellAddress>& report);

// The recalculation of `run_and_save`: vm_recalculate, all or nothing (on a failure the state is
// put back as it was).
Result<void> vm_recalculate_with_spills(VmState& state);

}  // namespace vorpane
