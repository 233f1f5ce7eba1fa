// Recalculation with dynamic-array spills: the recalculation a save performs on its working copy.
//
// Every sheet is recalculated in tab order and then the Array results of its formulas are spread
// over the cells below and to the right: the formula cell keeps its formula and takes the first
// value, the other values fill a block whose shape spill_shape predicts, and the block is recorded
// in the sheet's spill anchors; a block that cannot be written leaves its anchor #REF!. All or
// nothing: on any failure the state is put back as it was.
// No other operation writes spills.
#pragma once

#include "formula/formula_ast.h"
#include "types/address.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/vm_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vorpane {

// "#SPILL!: target cell {}:{} is occupied" (row, column)
std::string msg_spill_target_occupied(uint32_t row, uint32_t col);
// "#SPILL!: array anchors {}:{} and {}:{} overlap" (row and column of the first anchor, then the second)
std::string msg_spill_anchors_overlap(uint32_t row_a, uint32_t col_a, uint32_t row_b, uint32_t col_b);

// A formula cell whose value is an Array: its parsed formula (absent when the text does not
// parse), its position and a copy of the value.
struct SpillCandidate {
  std::optional<FormulaExpr> formula;
  uint32_t row = 0;
  uint32_t col = 0;
  Value value;
};

// Nothing unless the cell holds formula text and its value is an Array.
std::optional<SpillCandidate> parse_array_formula_cell(uint32_t row, uint32_t col, const Cell& cell);

// Fails with "#SPILL!: target cell {}:{} is occupied" at the first position of the block (row by
// row, skipping the anchor) that holds a formula or a value other than Empty, unless it lies in
// the block this same anchor spilled before. Reads the active sheet.
Result<void> check_spill_target_free(const VmState& state, const SpillRect& rect);

// The pair of blocks (i, j), i < j, that meet and that a scan with i outer and j inner finds
// first; nothing when no two blocks meet. O(n log n), not a test of every pair.
std::optional<std::pair<size_t, size_t>> first_overlapping_pair(std::span<const CellRect> blocks);

// Recalculates every sheet and spills its Array results, then recalculates once more; the active
// sheet is the same afterwards. An anchor whose block would leave the sheet, cover a cell in use
// or meet the block of an earlier anchor (row by row) is not spilled: it keeps its formula, shows
// #REF! and the rest goes on. Fails, with the state restored, with "CANCELED: workbook
// recalculation was canceled" or the errors of the recalculation.
Result<void> vm_recalculate_with_spills(VmState& state);

}  // namespace vorpane
