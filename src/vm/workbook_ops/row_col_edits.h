// Inserting and deleting whole rows and columns of a sheet: the cells move, and every per-sheet
// record that names cells, rows or columns (formulas, defined names, merges, filters, hidden
// intervals, formats, sizes) moves with them.
//
// The edits check nothing (callers bound start and count) and take no undo point; they do not
// recalculate (cached formula values stay until the next recalculation) and queue no
// Worksheet_Change. They set the structure-changed flag and clear the sheet-renamed flag, drop the
// recalculation plans of the sheets whose cells or formula texts changed and move the spill blocks.
// An insertion that would push a cell holding a value or a formula past the last row or column is
// refused before anything changes ("cannot insert {} row(s) at row {}: cells would move past row
// 1048576", or the column form); otherwise records reaching past the grid are cut or dropped. The
// work of rewriting formula texts and moving cells is charged to the thread's work meter: a deadline
// or a cancellation fails the edit with the meter's message and leaves the workbook as it was. They
// fail otherwise only with the tile cache's internal errors.
#pragma once

#include "types/address.h"
#include "types/result.h"

#include <cstdint>
#include <string_view>

namespace vorpane {

struct VmState;

// `count` rows or columns from `start` (1-based) of the sheet with this key, which must exist.
Result<void> insert_rows(VmState& state, std::string_view sheet_key, uint32_t start, uint32_t count);
Result<void> insert_columns(VmState& state, std::string_view sheet_key, uint32_t start, uint32_t count);
Result<void> delete_rows(VmState& state, std::string_view sheet_key, uint32_t start, uint32_t count);
Result<void> delete_columns(VmState& state, std::string_view sheet_key, uint32_t start, uint32_t count);

// Deleting the cells of `rect` alone: the cells below it in its columns move up (Up), or the
// cells right of it in its rows move left (Left), and every record naming those cells follows them
// as it follows a row or column deletion (formulas of every sheet and defined names; a reference
// into the deleted cells becomes "#REF!"; one spanning moved and unmoved lines stays). Refused
// before anything changes ("cannot delete {rect} shifting cells up: the merged range {m} lies in
// the cells that would move", and the like for tables, filters, validations, conditional formats
// and spilled blocks) when such a record lies where cells would move.
enum class CellShift : uint8_t { Up, Left };
Result<void> delete_cells_shifting(VmState& state, std::string_view sheet_key, const CellRect& rect,
                                   CellShift direction);
// Inserting blank cells in place of `rect` alone, its mirror: the cells of rect and below it in its
// columns move down by its height (Up names the axis: the rows), or the cells of rect and right of
// it in its rows move right by its width (Left), the records following them the same way. Refused
// as the deletion is, and when a cell holding a value or a formula would move past the grid
// ("cannot insert {rect} shifting cells down: cells would move past row 1048576", or right).
Result<void> insert_cells_shifting(VmState& state, std::string_view sheet_key, const CellRect& rect,
                                   CellShift direction);

// The same edits on the active sheet: `count` rows or columns from `first` (1-based).
Result<void> insert_active_rows(VmState& state, uint32_t first, uint32_t count);
Result<void> insert_active_columns(VmState& state, uint32_t first, uint32_t count);
Result<void> delete_active_rows(VmState& state, uint32_t first, uint32_t count);
Result<void> delete_active_columns(VmState& state, uint32_t first, uint32_t count);

}  // namespace vorpane
