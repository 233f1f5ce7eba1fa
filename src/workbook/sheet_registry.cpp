/*
 * Keeps a workbook's cell map, info map and order list in step as sheets come and go, and turns a
 * caller's sheet name into the key they share. Functions given a name fold it with sheet_key_of
 * first; those given a key use it as it stands. The lookups that report a missing sheet ask
 * wb.sheets, so an absent info or visibility entry is no error and gets a default.
 */
#include "workbook/sheet_registry.h"

#include "types/unicode.h"
#include "types/unicode_case.h"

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

std::string sheet_display_name(const WorkbookState& wb, std::string_view key) {
  auto it = wb.sheet_info.find(key);
  if (it != wb.sheet_info.end() && it->second.display_name) return *it->second.display_name;
  return std::string(key);
}

std::optional<size_t> sheet_position(const WorkbookState& wb, std::string_view key) {
  const auto& order = wb.sheet_order;
  auto it = std::find(order.begin(), order.end(), key);
  if (it == order.end()) return std::nullopt;
  return static_cast<size_t>(it - order.begin()) + 1;
}

void add_sheet(WorkbookState& wb, std::string_view name, std::optional<size_t> position) {
  SheetKey key = sheet_key_of(name);
  // The test is on the folded key: adding "DATA" beside "Data" does nothing, and the first sheet
  // keeps its display name and place.
  if (wb.sheets.contains(key)) return;
  // Everything that allocates comes first, so that running out of memory leaves no trace: the
  // entries are built and every container gets its room; the commit below only moves.
  SheetKey order_key = key;
  SheetKey info_key = key;
  SheetInfo info{std::nullopt, std::nullopt, std::nullopt, std::string(name)};
  // Room grows by doubling: a reserve of one more each time would move the whole order on every
  // sheet added, and a load of thousands of sheets would cost their square.
  if (wb.sheet_order.size() == wb.sheet_order.capacity()) {
    // Growth goes 8, 16, 32: a full list of 8 gets room for 16, an empty one starts at 8.
    wb.sheet_order.reserve(std::max<size_t>(8, wb.sheet_order.size() * 2));
  }
  wb.sheet_info.reserve_room(1);
  wb.sheets.reserve_room(1);

  // A cursor still stored under this key would otherwise pass to the new sheet.
  wb.append_cursor.erase(key);
  if (position) {
    // With 3 sheets, position 0 puts the new one first and position 7 is cut to 3, the end; an
    // iterator beyond the end would be undefined behaviour.
    wb.sheet_order.insert(wb.sheet_order.begin() + static_cast<ptrdiff_t>(std::min(*position, wb.sheet_order.size())),
                          std::move(order_key));
  } else {
    wb.sheet_order.push_back(std::move(order_key));
  }
  wb.sheet_info.insert_or_assign(std::move(info_key), std::move(info));
  wb.sheets.emplace(std::move(key), SheetCells());
}

// The key is read again after each erase, so it must not be a reference into the containers
// changed here.
void remove_added_sheet(WorkbookState& wb, const SheetKey& key) noexcept {
  auto cells = wb.sheets.find(key);
  if (cells == wb.sheets.end() || cells->second.size() != 0) return;
  wb.sheets.erase(cells);
  wb.sheet_info.erase(key);
  wb.append_cursor.erase(key);
  auto it = std::find(wb.sheet_order.begin(), wb.sheet_order.end(), key);
  if (it != wb.sheet_order.end()) wb.sheet_order.erase(it);
}

Result<SheetKey> resolve_sheet_key(const WorkbookState& wb, std::optional<std::string_view> name) {
  // The active key is returned without checking that its sheet exists; active_sheet_cells makes
  // that check.
  if (!name) return wb.active_sheet;
  SheetKey key = sheet_key_of(*name);
  if (!wb.sheets.contains(key)) return fail(msg_sheet_not_found(*name));
  return key;
}

Result<SheetKey> find_sheet_key_by_sheet_id(const WorkbookState& wb, std::string_view sheet_id) {
  if (is_blank(sheet_id)) return fail("sheetId must not be empty");
  const SheetKey* found = nullptr;
  size_t matches = 0;
  for (const auto& [key, info] : wb.sheet_info) {
    // An info entry whose key has no cells entry is passed over, so it can neither be found nor
    // make an id count as duplicated. The id is compared exactly, untrimmed.
    if (!info.sheet_id || *info.sheet_id != sheet_id || !wb.sheets.contains(key)) continue;
    ++matches;
    found = &key;
  }
  if (matches == 0) return fail(fmt::format("sheetId '{}' not found", sheet_id));
  // The scan runs to the end instead of stopping at the first match, because an id shared by two
  // sheets must fail rather than pick one by map order.
  if (matches > 1) return fail(fmt::format("sheetId '{}' is duplicated", sheet_id));
  return *found;
}

const SheetCells* find_sheet_cells(const WorkbookState& wb, std::string_view name) {
  auto it = wb.sheets.find(sheet_key_of(name));
  return it == wb.sheets.end() ? nullptr : &it->second;
}

Result<const SheetCells*> active_sheet_cells(const WorkbookState& wb) {
  auto it = wb.sheets.find(wb.active_sheet);
  if (it == wb.sheets.end()) return fail(kMsgActiveSheetMissing);
  return &it->second;
}

Result<Value> active_sheet_cell_value(const WorkbookState& wb, uint32_t row, uint32_t col) {
  auto cells = active_sheet_cells(wb);
  if (!cells) return fail(cells.error());
  return (*cells)->value_at(row, col);
}

Result<std::optional<std::string>> sheet_id_of(const WorkbookState& wb, std::string_view name) {
  const SheetKey key = sheet_key_of(name);
  if (!wb.sheets.contains(key)) return fail(msg_sheet_not_found(name));
  auto it = wb.sheet_info.find(key);
  // Success with an empty optional means the sheet exists but has no id; a failure means there is
  // no such sheet.
  if (it == wb.sheet_info.end()) return std::optional<std::string>();
  return it->second.sheet_id;
}

std::vector<SheetKey> sorted_sheet_keys(const WorkbookState& wb) {
  std::vector<SheetKey> keys;
  keys.reserve(wb.sheets.size());
  for (const auto& [key, cells] : wb.sheets) keys.push_back(key);
  // Sorted by key text, not by sheet order: Zeta followed by Alpha gives alpha, zeta.
  std::sort(keys.begin(), keys.end());
  return keys;
}

Result<SheetState> sheet_visibility(const WorkbookState& wb, std::string_view name) {
  const SheetKey key = sheet_key_of(name);
  if (!wb.sheets.contains(key)) return fail(msg_sheet_not_found(name));
  auto it = wb.sheet_visibility.find(key);
  return it == wb.sheet_visibility.end() ? SheetState::Visible : it->second;
}

std::string_view sheet_state_text(SheetState state) {
  static constexpr std::string_view kTexts[] = {"visible", "hidden", "veryHidden"};  // by SheetState
  // The state's numeric value is the index, so a new SheetState needs its text here, or the read
  // runs past the array.
  return kTexts[static_cast<size_t>(state)];
}

size_t total_stored_cells(const WorkbookState& wb) {
  size_t total = 0;
  for (const auto& [key, cells] : wb.sheets) total += cells.size();
  return total;
}

}  // namespace vorpane
