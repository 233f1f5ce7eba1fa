// Cell writes: value blocks, appended rows, single cells and formulas.
//
// Every explicit write runs in this order: its own checks (coordinates, protection, value budgets;
// a failed check leaves the state untouched), the undo point, the clearing of the dynamic-array
// spills it reaches, the cell map, the recalculation records and flags, the tile cache, and last
// the Worksheet_Change hand-off.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/vm_state.h"
#include "workbook/grid_limits.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row {}, column {}"
std::string msg_cell_coordinates(uint32_t row, uint32_t col);
// "sheet '{}' not found" (the key), the single-cell write's own message for a missing sheet.
std::string msg_write_sheet_not_found(std::string_view key);

// Writes rows[i][j] at (first_row + i, first_col + j) as cells without formula (Empty values are
// stored as cells). Rows may differ in length. No protection or coordinate check: callers check
// the rectangle. Takes one undo point, clears the spills the block reaches, keeps the tile cache
// in step (write-through up to 512 values, else the covered tiles are dropped). A sheet without
// cells is left unchanged after the undo point and record updates. Fails only when memory runs
// out (std::bad_alloc) or the thread's work meter stops the work (its message); the state is put
// back either way.
Result<void> write_value_block(VmState& state, std::string_view sheet, uint32_t first_row, uint32_t first_col,
                               std::vector<std::vector<Value>> rows);

// Writes the values as one row from column 1, at the sheet's append cursor or below its used
// range; returns the row written. A row of Empty values keeps the cursor on that row. A row that
// would not fit the grid (after the last row, or more values than columns) fails with the
// cell-coordinates message before anything is written.
Result<uint32_t> append_row_values(VmState& state, std::string_view sheet_key, std::vector<Value> values);
// The row append_row_values writes next on the sheet (it may lie past the grid).
uint32_t append_row_target(const VmState& state, std::string_view sheet_key);

// The single-cell write of the VBA object model and Vm.set_cell: checks coordinates, protection and
// value budgets, takes an undo point, clears the spill anchored at the cell, stores the value
// (dropping any formula), updates the records, traces "cell_change" and hands the cell to
// Worksheet_Change, whose outcome it returns.
// A text longer than a cell holds (kMaxCellTextChars characters) is refused before anything is
// stored, with VBA's error 1004 ("Application-defined or object-defined error"), as Excel refuses
// such a write.
Result<void> write_cell_checked(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col,
                                Value value);
Result<void> set_active_sheet_cell(VmState& state, uint32_t row, uint32_t col, Value value);
// write_cell_checked for a write that changes no more than the cell and the records that follow
// it (no formula, spill, array, protection, trace, Worksheet_Change handler or pending
// recalculation in the way, a scalar within the budgets and a cell's text): its outcome, or nothing,
// with nothing changed, when the write needs the general steps. Writing the same value into the
// same cell again changes nothing such a write made but the undo point.
std::optional<Result<void>> set_cell_if_plain(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col,
                                              Value& value);

// Fails with VBA's error 1004 when the value, or an element of an array spread over cells, is a
// text longer than a cell holds; the check of every write a macro makes into cells.
Result<void> check_cell_text_fits(const Value& value);

// Stores a formula (text exactly as given) in a cell of the active sheet with the value it
// evaluates to now, its defined names resolved (Empty for a formula with sheet-qualified
// references, also through a name); a formula that evaluates to an error value is stored with it.
// Fails, before any change, with the coordinate, protection or parser message, the arity message
// of a call with a wrong number of arguments, or a failure that ends the evaluation (a budget, a
// stop of the work, a size limit); after the cell is stored only the Worksheet_Change hand-off can
// still fail.
//
// How the formula shows an Array result: spilled over the cells below and to the right (as typed in
// a cell, or .Formula2), or kept in its one cell as its first element (a formula entered the legacy
// way, .Formula).
enum class FormulaEntryKind : uint8_t { Spilling, OneCell };
Result<void> set_active_cell_formula(VmState& state, uint32_t row, uint32_t col, std::string_view text,
                                     FormulaEntryKind kind = FormulaEntryKind::Spilling);
// One formula of a batch: the cell of the active sheet and its text.
struct FormulaEntry {
  uint32_t row = 0;
  uint32_t col = 0;
  std::string_view text;
};
// Stores many formulas in the active sheet as one edit: one undo point for all of them, and all or
// nothing. A coordinate, protection, parser or arity problem of any entry (the first in the order
// given), or a failure that ends an evaluation, fails the whole batch with its message and leaves
// the workbook as it was. Each formula is evaluated after the formulas of the batch that it reads,
// and again after a spill of the batch writes cells it reads, so the values stored do not depend
// on the order of the entries. A cell given twice keeps
// its last entry. Once every cell is stored, only the Worksheet_Change hand-offs (one per entry, in
// the order given) can still fail; the cells stay stored then.
Result<void> set_active_cell_formulas(VmState& state, std::span<const FormulaEntry> entries);
// The same formula into every cell of the rectangle, row by row; stops at the first failure.
Result<void> set_formula_over_rect(VmState& state, uint32_t first_row, uint32_t first_col, uint32_t last_row,
                                   uint32_t last_col, std::string_view text);

// Removes the spill anchored at (row, column) of the sheet: its entry and every stored cell of its
// block except the anchor (appended to `cleared` in row order); then drops the sheet's tiles.
// Nothing happens when no spill is anchored there.
Result<void> clear_spill_anchored_at(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col,
                                     std::vector<CellAddress>& cleared);

// What a write into `written` (cells of the sheet, `is_written` telling which of the rectangle's
// cells it writes; `values`: whether any of them is not Empty) does to the spills whose anchors it
// does not write. A spill it writes a value into is blocked: the block's other cells are cleared
// (appended to `cleared`), the anchor shows #SPILL! (appended to `anchors`) and the block waits in
// the blocked spills. A spill it only empties, and a blocked spill whose block it writes, have their
// anchors evaluated again by the next recalculation, so that they spill where they can. Then drops
// the sheet's tiles when a cell changed.
Result<void> block_spills_reached(VmState& state, std::string_view sheet_key, const CellRect& written,
                                  const std::function<bool(uint32_t, uint32_t)>& is_written, bool values,
                                  std::vector<CellAddress>& cleared, std::vector<CellAddress>& anchors);

// Whether the sheet has any spill, blocked spill or fixed array block: a write elsewhere has
// nothing of them to settle.
bool sheet_has_spill_records(const VmState& state, std::string_view sheet_key);

// What every write into cells of the sheet does to the spills, whoever writes (a cell, a block, a
// formula, a paste, a macro's assignment, a clear): a spill anchored at a written cell is cleared
// (its cells appended to `cleared`) and the written cell's blocked-spill and fixed-block records
// go; then block_spills_reached for the others. `written` bounds the cells `is_written` tells.
Result<void> settle_spills_of_write(VmState& state, std::string_view sheet_key, const CellRect& written,
                                    const std::function<bool(uint32_t, uint32_t)>& is_written, bool values,
                                    std::vector<CellAddress>& cleared, std::vector<CellAddress>& blocked);

// The anchor at (row, column) is evaluated again by the next recalculation: pending on its sheet's
// plan, or else every formula runs.
void rerun_spill_anchor(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col);

// Blocks the spill anchored at (row, column), as block_spills_reached does.
Result<void> block_spill_at(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col,
                            std::vector<CellAddress>& cleared);

}  // namespace vorpane
