// The sheet registry: adding sheets, sheet order, display names, the active sheet, visibility,
// and the lookups from a name given by a caller to a sheet's cells. Write access to cells,
// activation and the protection check mark state of the VM as well: they are in
// vm/workbook_ops/sheet_access.h.
//
// Names are matched through their SheetKey (the name lower-cased by the full Unicode mapping); the
// name as given is used only in messages.
#pragma once

#include "types/result.h"
#include "types/value.h"
#include "workbook/workbook_state.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// Internal error: the active sheet must name an existing sheet at all times.
inline constexpr char kMsgActiveSheetMissing[] = "active sheet must exist";

std::string msg_sheet_not_found(std::string_view name);  // "Sheet '{}' not found"
std::string msg_sheet_protected(std::string_view display_name);

SheetKey sheet_key_of(std::string_view name);
// The sheet's SheetInfo display name, else the key itself.
std::string sheet_display_name(const WorkbookState& wb, std::string_view key);
// 1-based position of the sheet in the order list, or nothing.
std::optional<size_t> sheet_position(const WorkbookState& wb, std::string_view key);

// Adds an empty sheet at `position` (0-based, clamped to the end; appended without one). Nothing
// changes when a sheet with the same key exists. All or nothing: when memory runs out
// (std::bad_alloc) the registry is as it was.
void add_sheet(WorkbookState& wb, std::string_view name, std::optional<size_t> position = std::nullopt);
// Takes back a sheet just added by add_sheet while it holds no cell: its registry entries go,
// allocating nothing. A sheet that holds cells stays.
void remove_added_sheet(WorkbookState& wb, const SheetKey& key) noexcept;
// No name: the active sheet's key.
Result<SheetKey> resolve_sheet_key(const WorkbookState& wb, std::optional<std::string_view> name);
Result<SheetKey> find_sheet_key_by_sheet_id(const WorkbookState& wb, std::string_view sheet_id);

// Read access, or nullptr when there is no such sheet. Borrows into the state: no sheet may be
// added or removed while one is held.
const SheetCells* find_sheet_cells(const WorkbookState& wb, std::string_view name);
Result<const SheetCells*> active_sheet_cells(const WorkbookState& wb);
// A copy of the active sheet's cell value, Empty when no cell is stored.
Result<Value> active_sheet_cell_value(const WorkbookState& wb, uint32_t row, uint32_t col);

Result<std::optional<std::string>> sheet_id_of(const WorkbookState& wb, std::string_view name);
std::vector<SheetKey> sorted_sheet_keys(const WorkbookState& wb);
Result<SheetState> sheet_visibility(const WorkbookState& wb, std::string_view name);
// "visible", "hidden" or "veryHidden", as the workbook part writes the state.
std::string_view sheet_state_text(SheetState state);

// The stored cells of all sheets together (the cell budget counts these).
size_t total_stored_cells(const WorkbookState& wb);

}  // namespace vorpane
