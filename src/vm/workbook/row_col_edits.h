// Inserting and deleting whole rows and columns of a sheet: the cells move, and every per-sheet
// record that names cells, rows or columns (formulas, defined names, merges, filters, hidden
// intervals, formats, sizes) moves with them.
#pragma once

#include <cstdint>

namespace vorpane {

struct VmState;

// The same edits on the active sheet: `count` rows or columns from `first` (1-based).
void insert_active_rows(VmState& state, uint32_t first, uint32_t count);
void insert_active_columns(VmState& state, uint32_t first, uint32_t count);
void delete_active_rows(VmState& state, uint32_t first, uint32_t count);
void delete_active_columns(VmState& state, uint32_t first, uint32_t count);

}  // namespace vorpane
