/*
 * Resolves a sheet name or key to its cells and discards state derived from them before handing
 * out a writable pointer. The lookups by name end in find_sheet_cells_for_noted_write_key, which
 * drops the tiles, then the append cursor; active_sheet_cells_mut repeats those steps for the
 * active key. A failed tile drop ends the access with the cursor untouched.
 */
#include "vm/workbook_ops/sheet_access.h"

#include "vm/workbook_ops/workbook_hooks.h"
#include "workbook/tile_cache.h"

namespace vorpane {

Result<void> activate_sheet(VmState& state, std::string_view name) {
  SheetKey key = sheet_key_of(name);
  if (!state.workbook.sheets.contains(key)) return fail(msg_sheet_not_found(name));
  activate_sheet_key(state, std::move(key));
  return {};
}

void activate_sheet_key(VmState& state, SheetKey key) noexcept {
  // Any allocation for the key happens in the caller, so this move keeps the noexcept promise.
  state.workbook.active_sheet = std::move(key);
  state.flags.occupancy_index_stale = true;
}

Result<SheetCells*> find_sheet_cells_mut(VmState& state, std::string_view name) {
  // Set before the lookup, so it stays set even when the sheet is missing or the tile drop fails.
  state.flags.occupancy_index_stale = true;
  return find_sheet_cells_for_noted_write(state, name);
}

uint64_t sheet_cells_version(const VmState& state, std::string_view key) {
  auto it = state.workbook.sheets.find(key);
  return it == state.workbook.sheets.end() ? 0 : it->second.version();
}

Result<SheetCells*> find_sheet_cells_for_noted_write(VmState& state, std::string_view name) {
  return find_sheet_cells_for_noted_write_key(state, sheet_key_of(name));
}

Result<SheetCells*> find_sheet_cells_for_noted_write_key(VmState& state, const SheetKey& key) {
  if (auto r = drop_sheet_tiles(state.workbook, key); !r) return fail(r.error());
  state.workbook.append_cursor.erase(key);
  auto it = state.workbook.sheets.find(key);
  // A missing sheet is a successful null here, so callers must test the pointer as well as the
  // Result.
  return it == state.workbook.sheets.end() ? nullptr : &it->second;
}

Result<SheetCells*> active_sheet_cells_mut(VmState& state) {
  state.flags.occupancy_index_stale = true;
  state.flags.recalc_maps_in_step = false;
  const SheetKey& key = state.workbook.active_sheet;
  if (auto r = drop_sheet_tiles(state.workbook, key); !r) return fail(r.error());
  state.workbook.append_cursor.erase(key);
  auto it = state.workbook.sheets.find(key);
  if (it == state.workbook.sheets.end()) return fail(kMsgActiveSheetMissing);
  return &it->second;
}

Result<void> check_sheet_not_protected(VmState& state, std::string_view key, std::string_view display_name) {
  if (!state.workbook.protected_sheets.contains(key)) return {};
  engine_hooks().record_sheet_protected(state, std::string(display_name));
  return fail(msg_sheet_protected(display_name));
}

}  // namespace vorpane
