// What a workbook save checks in the model before it creates any file, so that a save never
// reports success for a file that readers (ours included) refuse: sheet names and their count,
// cells outside the grid, texts XML cannot hold, and table names that would collide in the package.
#pragma once

#include "types/result.h"
#include "workbook/tables.h"
#include "workbook/workbook_state.h"
#include "writer/save_plan.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// "cannot save: sheet '{}' has a cell at row {}, column {}, outside the grid of 1048576 rows and
// 16384 columns".
std::string msg_cell_outside_grid(std::string_view sheet_key, uint32_t row, uint32_t col);

// The sheet count, then each sheet in order by the reader's rules for a sheet name (empty after
// trimming, more than 31 characters, one of * / : ? [ \ ]) and by the rule for characters XML
// cannot hold. The reader's messages come prefixed "cannot save: ".
Result<void> check_sheet_names_for_save(std::span<const SheetPlan> sheets);

// Every sheet in order: its first stored cell (by row, then column) outside the grid, then its
// first formula (same order) holding a character XML cannot hold.
Result<void> check_sheet_cells_for_save(const WorkbookState& wb, std::span<const SheetPlan> sheets);

// The names, display names, column names and style name of a table written from its record.
Result<void> check_table_texts_for_save(const TableDef& table);

// The distinct texts of an .xlsx save within what a load reads back from its shared strings part:
// "too many distinct texts to save ({n}; maximum is 5000000)", or the same in bytes.
Result<void> check_shared_texts_for_save(size_t count, uint64_t bytes);

}  // namespace vorpane
