#include "vm/workbook_ops/sheet_edits.h"

#include "formula/formula_sheet_rename.h"
#include "types/unicode.h"
#include "vm/objects/sheet_refs.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/record_shifts.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/sheet_records.h"
#include "workbook/tile_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

namespace vorpane {
namespace {

// A defined name's text with the renamed sheet's qualifiers rewritten; unchanged when none names it
// or the text does not parse.
void rename_in_name_text(std::string& text, std::string_view old_key, std::string_view new_name) {
  Result<std::optional<std::string>> out = rewrite_formula_sheet_rename(text, old_key, new_name);
  if (out && *out) text = std::move(**out);
}

void rename_in_bindings(VmState& state, std::string_view old_key, std::string_view new_key) {
  RunState& run = state.run;
  for (auto& [name, binding] : run.vars.local_objects) rename_object_sheet(binding, old_key, new_key);
  run.vars.module_objects.for_each_mut([&](const ScopedKey&, ObjectRef& binding) {
    rename_object_sheet(binding, old_key, new_key);
  });
  for (auto& [name, array] : run.vars.object_arrays) {
    for (ObjectRef& element : array.elements) rename_object_sheet(element, old_key, new_key);
  }
  for (auto& [id, collection] : run.objects.collections) {
    for (CollectionElement& element : collection.elements) {
      if (auto* binding = std::get_if<ObjectRef>(&element.item)) rename_object_sheet(*binding, old_key, new_key);
    }
  }
  for (auto& [id, dictionary] : run.objects.dictionaries) {
    for (DictionaryEntry& entry : dictionary.entries) {
      if (auto* binding = std::get_if<ObjectRef>(&entry.item)) rename_object_sheet(*binding, old_key, new_key);
    }
  }
  if (run.clipboard && run.clipboard->sheet_key == old_key) run.clipboard->sheet_key = std::string(new_key);
  for (auto& [id, instance] : run.instances) {
    for (auto& [field, binding] : instance.objects) rename_object_sheet(binding, old_key, new_key);
  }
  for (WithTarget& target : run.with_stack) rename_object_sheet(target.object, old_key, new_key);
}

}  // namespace

std::string msg_sheet_exists(std::string_view name) { return fmt::format("Sheet '{}' already exists", name); }
std::string msg_rename_protected(std::string_view name) {
  return fmt::format("Cannot rename: sheet '{}' is protected", name);
}

std::optional<std::tuple<uint32_t, uint32_t, std::string>> rewrite_formula_for_rename(uint32_t row, uint32_t col,
                                                                                      std::string_view formula,
                                                                                      std::string_view old_key,
                                                                                      std::string_view new_name) {
  Result<std::optional<std::string>> out = rewrite_formula_sheet_rename(formula, old_key, new_name);
  if (!out || !*out) return std::nullopt;
  std::string text = formula_text_starts_with_equals(formula) ? "=" + **out : std::move(**out);
  return std::tuple{row, col, std::move(text)};
}

void rename_object_sheet(ObjectRef& binding, std::string_view old_key, std::string_view new_key) {
  if (auto* sheet = std::get_if<WorksheetRef>(&binding); sheet != nullptr && sheet->sheet == old_key) {
    sheet->sheet = std::string(new_key);
  } else if (auto* range = std::get_if<RangeRef>(&binding); range != nullptr && range->sheet == old_key) {
    range->sheet = std::string(new_key);
  }
}

Result<void> rename_sheet(VmState& state, std::string_view old_name, std::string_view new_name) {
  WorkbookState& wb = state.workbook;
  const SheetKey old_key = sheet_key_of(old_name);
  if (!wb.sheets.contains(old_key)) return fail(msg_sheet_not_found(old_name));
  if (trim_unicode_whitespace(new_name).empty()) return fail(kMsgSheetNameEmpty);
  if (wb.protected_sheets.contains(old_key)) return fail(msg_rename_protected(old_name));
  const SheetKey new_key = sheet_key_of(new_name);
  if (new_key != old_key && wb.sheets.contains(new_key)) return fail(msg_sheet_exists(new_name));

  // A rename moves no cell, so it keeps the "positions unchanged" state of the save, but it cannot
  // restore it once a row, column or sheet edit has moved cells: the save must still treat the
  // carried references as stale.
  state.flags.sheet_renamed = !state.flags.structure_changed || state.flags.sheet_renamed;
  state.flags.structure_changed = true;
  if (auto r = rename_sheet_tiles(wb, old_key, new_key); !r) return r;

  // Every formula of every sheet: collected first, then written, so no map changes while walked.
  for (auto& [host, cells] : wb.sheets) {
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> changes;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      if (auto change = rewrite_formula_for_rename(row, col, text, old_key, new_name)) {
        changes.push_back(std::move(*change));
      }
    });
    for (auto& [row, col, text] : changes) cells.set_formula(row, col, text, cells.value_at(row, col));
    if (!changes.empty()) drop_recalc_plan(wb, host);
  }
  for (auto& [name, text] : wb.workbook_names) rename_in_name_text(text, old_key, new_name);
  // Only the renamed sheet's own names are rewritten; other sheets' names keep their texts.
  if (auto it = wb.sheet_names.find(old_key); it != wb.sheet_names.end()) {
    TextMap<std::string> names = std::move(it->second);
    wb.sheet_names.erase(it);
    for (auto& [name, text] : names) rename_in_name_text(text, old_key, new_name);
    wb.sheet_names.insert_or_assign(new_key, std::move(names));
  }

  rekey_sheet_entry(wb.sheets, old_key, new_key);
  rekey_sheet_entry(wb.append_cursor, old_key, new_key);
  // The recalculation records follow the sheet (the sheets whose formula texts changed dropped
  // their plans above: the trees hold the old qualifiers); the workbook-wide path runs whole.
  rekey_sheet_formula_records(wb.formula, old_key, new_key);
  state.flags.formulas_changed = true;
  if (auto it = std::find(wb.sheet_order.begin(), wb.sheet_order.end(), old_key); it != wb.sheet_order.end()) {
    *it = new_key;
  }
  if (wb.active_sheet == old_key) wb.active_sheet = new_key;
  rekey_sheet_entry(wb.code_names, old_key, new_key);
  rename_in_bindings(state, old_key, new_key);

  for_each_sheet_record_map(wb, [&](auto& map) { rekey_sheet_entry(map, old_key, new_key); });
  rekey_sheet_entry(wb.validation_edited_sheets, old_key, new_key);
  rekey_sheet_entry(wb.autofilter_changed_sheets, old_key, new_key);

  SheetInfo info;
  if (auto it = wb.sheet_info.find(old_key); it != wb.sheet_info.end()) {
    info = std::move(it->second);
    wb.sheet_info.erase(it);
  }
  info.display_name = std::string(new_name);
  wb.sheet_info.insert_or_assign(new_key, std::move(info));

  // The writer renames qualifiers in the parts it copies by this map: one entry per sheet, keyed by
  // the name the source file knew it by.
  auto renamed = std::find_if(wb.sheet_renames.begin(), wb.sheet_renames.end(),
                              [&](const auto& entry) { return sheet_key_of(entry.second) == old_key; });
  if (renamed != wb.sheet_renames.end()) {
    renamed->second = std::string(new_name);
  } else {
    wb.sheet_renames.insert_or_assign(old_key, std::string(new_name));
  }

  rename_sheet_in_edit_history(state, old_key, new_key);
  state.flags.occupancy_index_stale = true;
  return {};
}

Result<void> move_sheet(VmState& state, std::string_view name, uint64_t new_index) {
  WorkbookState& wb = state.workbook;
  const SheetKey key = sheet_key_of(name);
  if (!wb.sheets.contains(key)) return fail(msg_sheet_not_found(name));
  state.flags.structure_changed = true;
  state.flags.sheet_renamed = false;
  // The key to insert is made before the old entry goes; inserting into the room the erase left
  // then allocates nothing, so the sheet cannot drop out of the order.
  SheetKey moved = key;
  std::erase(wb.sheet_order, key);
  const size_t position = static_cast<size_t>(std::min<uint64_t>(new_index, wb.sheet_order.size()));
  wb.sheet_order.insert(wb.sheet_order.begin() + static_cast<std::ptrdiff_t>(position), std::move(moved));
  state.flags.sheet_order_changed = true;
  return {};
}

Result<void> delete_sheet_checked(VmState& state, std::string_view name) {
  const SheetKey key = sheet_key_of(name);
  if (auto r = require_sheet(state, name, key); !r) return r;
  return delete_sheet(state, key, name);
}

Result<void> delete_sheet(VmState& state, std::string_view sheet_key, std::string_view name) {
  if (auto r = check_sheet_not_protected(state, sheet_key, name); !r) return r;
  WorkbookState& wb = state.workbook;
  if (wb.active_sheet == sheet_key) return {};
  state.flags.structure_changed = true;
  state.flags.sheet_renamed = false;
  if (auto r = drop_sheet_tiles(wb, sheet_key); !r) return r;

  const bool existed = wb.sheets.erase(sheet_key) != 0;
  wb.append_cursor.erase(sheet_key);
  std::erase(wb.sheet_order, sheet_key);
  for_each_sheet_record_map(wb, [&](auto& map) { map.erase(sheet_key); });
  wb.code_names.erase(sheet_key);
  wb.validation_edited_sheets.erase(sheet_key);
  wb.autofilter_changed_sheets.erase(sheet_key);

  // A sheet created later under this name must not inherit the deleted one's parses, plan, pending
  // and changed cells or spill blocks, nor its cells through an undo.
  erase_sheet_formula_records(wb.formula, sheet_key);
  delete_sheet_in_edit_history(state, sheet_key);
  if (existed) {
    state.flags.formulas_changed = true;
    state.flags.occupancy_index_stale = true;
  }
  return {};
}

Result<void> copy_sheet(VmState& state, std::string_view source_name, std::string_view new_name) {
  WorkbookState& wb = state.workbook;
  const SheetKey source = sheet_key_of(source_name);
  const auto cells = wb.sheets.find(source);
  if (cells == wb.sheets.end()) return fail(msg_sheet_not_found(source_name));
  if (trim_unicode_whitespace(new_name).empty()) return fail(kMsgSheetNameEmpty);
  const SheetKey key = sheet_key_of(new_name);
  if (wb.sheets.contains(key)) return fail(msg_sheet_exists(new_name));

  // When memory runs out halfway, the entries made so far under the new key are taken out again
  // (erasing allocates nothing), so no half-made sheet is left behind.
  const bool had_info = wb.sheet_info.contains(key);
  try {
    // The cell storage is shared copy-on-write: the clone costs nothing until one side writes.
    SheetCells clone = cells->second;
    wb.sheets.emplace(key, std::move(clone));
    if (auto it = wb.append_cursor.find(source); it != wb.append_cursor.end()) {
      wb.append_cursor.insert_or_assign(key, it->second);
    }
    if (auto it = wb.formula.parse_cache.find(source); it != wb.formula.parse_cache.end()) {
      auto cache = it->second;
      wb.formula.parse_cache.insert_or_assign(key, std::move(cache));
    }
    wb.sheet_order.push_back(key);
    for_each_sheet_record_map(wb, [&](auto& map) {
      if (auto it = map.find(source); it != map.end()) {
        auto clone = it->second;
        map.insert_or_assign(key, std::move(clone));
      }
    });
    if (wb.sheet_validations.contains(source)) wb.validation_edited_sheets.insert(key);
    if (wb.autofilters.contains(source)) wb.autofilter_changed_sheets.insert(key);
    SheetInfo info;
    info.display_name = std::string(new_name);
    wb.sheet_info.insert_or_assign(key, std::move(info));
  } catch (...) {
    wb.sheets.erase(key);
    wb.append_cursor.erase(key);
    wb.formula.parse_cache.erase(key);
    std::erase(wb.sheet_order, key);
    for_each_sheet_record_map(wb, [&](auto& map) { map.erase(key); });
    wb.validation_edited_sheets.erase(key);
    wb.autofilter_changed_sheets.erase(key);
    if (!had_info) wb.sheet_info.erase(key);
    throw;
  }
  // Formulas elsewhere that name the new sheet now find it.
  state.flags.formulas_changed = true;
  return {};
}

}  // namespace vorpane
