/*
 * Adds, finds and activates sheets, which are stored under the lowercased form of their names.
 * Cells, order, display data, visibility and protection sit in separate containers that share this
 * key, and presence in `sheets` decides whether a sheet exists. The functions that hand out
 * mutable cells first invalidate what is derived from those cells, because they cannot see what
 * the caller will write.
 */
#include "vm/workbook/sheet_registry.h"

#include "types/unicode.h"
#include "types/unicode_case.h"
#include "vm/workbook/workbook_hooks.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace

std::string msg_sheet_not_found(std::string_view name) { return fmt::format("Sheet '{}' not found", name); }

std::string msg_sheet_protected(std::string_view display_name) {
  return fmt::format("Cannot edit: sheet '{}' is protected", display_name);
}

SheetKey sheet_key_of(std::string_view name) { return unicode_to_lower(name); }

// Expects a key, not a name as typed. A sheet without a recorded display name is shown by its key.
std::string sheet_display_name(const VmState& state, std::string_view key) {
  auto it = state.workbook.sheet_info.find(key);
  if (it != state.workbook.sheet_info.end() && it->second.display_name) return *it->second.display_name;
  return std::string(key);
}

std::optional<size_t> sheet_position(const VmState& state, std::string_view key) {
  const auto& order = state.workbook.sheet_order;
  auto it = std::find(order.begin(), order.end(), key);
  if (it == order.end()) return std::nullopt;
  // Positions returned here count from 1, while add_sheet takes an insertion index that counts
  // from 0.
  return static_cast<size_t>(it - order.begin()) + 1;
}

void add_sheet(VmState& state, std::string_view name, std::optional<size_t> position) {
  WorkbookState& wb = state.workbook;
  SheetKey key = sheet_key_of(name);
  // Names that differ only in case share a key, so adding "DATA" when "data" exists changes
  // nothing, not even the order.
  if (wb.sheets.contains(key)) return;
  wb.append_cursor.erase(key);
  if (position) {
    // An index past the end is clamped to an append. With three sheets, 1 inserts before the
    // second sheet and 9 adds after the third.
    wb.sheet_order.insert(wb.sheet_order.begin() + static_cast<ptrdiff_t>(std::min(*position, wb.sheet_order.size())),
                          key);
  } else {
    wb.sheet_order.push_back(key);
  }
  wb.sheet_info.insert_or_assign(key, SheetInfo{std::nullopt, std::nullopt, std::nullopt, std::string(name)});
  // This step comes last because it moves the key, which the order and the info record still need
  // above.
  wb.sheets.emplace(std::move(key), SheetCells());
}

Result<void> activate_sheet(VmState& state, std::string_view name) {
  SheetKey key = sheet_key_of(name);
  if (!state.workbook.sheets.contains(key)) return fail(msg_sheet_not_found(name));
  state.workbook.active_sheet = std::move(key);
  // The index must be marked stale because the active sheet it may describe has just changed.
  state.flags.occupancy_index_stale = true;
  return {};
}

Result<SheetKey> resolve_sheet_key(const VmState& state, std::optional<std::string_view> name) {
  // Without a name the active key is returned unchecked, so success here does not prove that the
  // sheet exists.
  if (!name) return state.workbook.active_sheet;
  SheetKey key = sheet_key_of(*name);
  if (!state.workbook.sheets.contains(key)) return fail(msg_sheet_not_found(*name));
  return key;
}

Result<SheetKey> find_sheet_key_by_sheet_id(const VmState& state, std::string_view sheet_id) {
  if (is_blank(sheet_id)) return fail("sheetId must not be empty");
  const SheetKey* found = nullptr;
  size_t matches = 0;
  for (const auto& [key, info] : state.workbook.sheet_info) {
    // Info records whose sheet is not in `sheets` are passed over, so a leftover record neither
    // matches nor makes an id count as duplicated.
    if (!info.sheet_id || *info.sheet_id != sheet_id || !state.workbook.sheets.contains(key)) continue;
    ++matches;
    found = &key;
  }
  if (matches == 0) return fail(fmt::format("sheetId '{}' not found", sheet_id));
  // An id carried by two sheets is an error rather than a choice between them, since the result
  // would depend on the map's order.
  if (matches > 1) return fail(fmt::format("sheetId '{}' is duplicated", sheet_id));
  return *found;
}

const SheetCells* find_sheet_cells(const VmState& state, std::string_view name) {
  auto it = state.workbook.sheets.find(sheet_key_of(name));
  return it == state.workbook.sheets.end() ? nullptr : &it->second;
}

// The invalidation runs before the lookup, even for an unknown sheet. An unknown sheet gives a
// successful result holding nullptr, so callers must check the pointer as well as the result.
Result<SheetCells*> find_sheet_cells_mut(VmState& state, std::string_view name) {
  state.flags.occupancy_index_stale = true;
  const SheetKey key = sheet_key_of(name);
  if (auto r = drop_sheet_tiles(state, key); !r) return fail(r.error());
  state.workbook.append_cursor.erase(key);
  auto it = state.workbook.sheets.find(key);
  return it == state.workbook.sheets.end() ? nullptr : &it->second;
}

Result<const SheetCells*> active_sheet_cells(const VmState& state) {
  auto it = state.workbook.sheets.find(state.workbook.active_sheet);
  if (it == state.workbook.sheets.end()) return fail(kMsgActiveSheetMissing);
  return &it->second;
}

// Unlike the lookup by name, this one fails when the sheet is missing, so a successful pointer is
// never null. It also clears `recalc_maps_in_step`.
Result<SheetCells*> active_sheet_cells_mut(VmState& state) {
  state.flags.occupancy_index_stale = true;
  state.flags.recalc_maps_in_step = false;
  const SheetKey& key = state.workbook.active_sheet;
  if (auto r = drop_sheet_tiles(state, key); !r) return fail(r.error());
  state.workbook.append_cursor.erase(key);
  auto it = state.workbook.sheets.find(key);
  if (it == state.workbook.sheets.end()) return fail(kMsgActiveSheetMissing);
  return &it->second;
}

Result<Value> active_sheet_cell_value(const VmState& state, uint32_t row, uint32_t col) {
  auto cells = active_sheet_cells(state);
  if (!cells) return fail(cells.error());
  return (*cells)->value_at(row, col);
}

Result<std::optional<std::string>> sheet_id_of(const VmState& state, std::string_view name) {
  const SheetKey key = sheet_key_of(name);
  if (!state.workbook.sheets.contains(key)) return fail(msg_sheet_not_found(name));
  auto it = state.workbook.sheet_info.find(key);
  // An existing sheet without an info record or without an id yields an empty optional; only an
  // unknown sheet is an error.
  if (it == state.workbook.sheet_info.end()) return std::optional<std::string>();
  return it->second.sheet_id;
}

std::vector<SheetKey> sorted_sheet_keys(const VmState& state) {
  std::vector<SheetKey> keys;
  keys.reserve(state.workbook.sheets.size());
  for (const auto& [key, cells] : state.workbook.sheets) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

Result<SheetState> sheet_visibility(const VmState& state, std::string_view name) {
  const SheetKey key = sheet_key_of(name);
  if (!state.workbook.sheets.contains(key)) return fail(msg_sheet_not_found(name));
  auto it = state.workbook.sheet_visibility.find(key);
  // Only sheets with a recorded state have an entry, so a missing one means visible.
  return it == state.workbook.sheet_visibility.end() ? SheetState::Visible : it->second;
}

// Looks up `key` exactly as given, so it must already be lowercased; `display_name` serves only
// the report and the message. A refusal goes to the engine hook before the error is returned.
Result<void> check_sheet_not_protected(VmState& state, std::string_view key, std::string_view display_name) {
  if (!state.workbook.protected_sheets.contains(key)) return {};
  engine_hooks().record_sheet_protected(state, std::string(display_name));
  return fail(msg_sheet_protected(display_name));
}

size_t total_stored_cells(const VmState& state) {
  size_t total = 0;
  for (const auto& [key, cells] : state.workbook.sheets) total += cells.size();
  return total;
}

}  // namespace vorpane
