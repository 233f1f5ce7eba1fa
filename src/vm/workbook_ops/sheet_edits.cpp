#include "vm/workbook_ops/sheet_edits.h"

#include "formula/formula_sheet_rename.h"
#include "formula/structured_refs.h"
#include "reader/workbook_part.h"
#include "types/ascii.h"
#include "types/unicode.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/sheet_refs.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/formula_record_rewrites.h"
#include "vm/workbook_ops/record_shifts.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/structural_edit_checks.h"
#include "workbook/rule_formulas.h"
#include "workbook/sheet_records.h"
#include "workbook/tables.h"
#include "workbook/tile_cache.h"

#include <memory>
#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vorpane {
namespace {

// A defined name's text with the renamed sheet's qualifiers rewritten, also in a list of areas and in
// a text the parser does not read; unchanged when none names it.
void rename_in_name_text(std::string& text, const SheetRenameMap& rename) {
  if (std::optional<std::string> out = rewrite_stored_formula_sheet_renames(text, rename)) text = std::move(*out);
}

// A rewritten body with the "=" back in front when the stored text began with one.
std::optional<std::string> with_stored_equals(std::string_view text, std::optional<std::string> body) {
  if (body && formula_text_starts_with_equals(text)) body->insert(0, "=");
  return body;
}

// f(sheet key field) for every Worksheet or Range binding of the run state on the sheet `key`.
template <class F>
void for_each_sheet_binding(VmState& state, std::string_view key, F&& f) {
  const auto visit = [&](ObjectRef& binding) {
    if (auto* sheet = std::get_if<WorksheetRef>(&binding); sheet != nullptr && sheet->sheet == key) {
      f(sheet->sheet);
    } else if (auto* range = std::get_if<RangeRef>(&binding); range != nullptr && range->sheet == key) {
      f(range->sheet);
    }
  };
  RunState& run = state.run;
  for (auto& [name, binding] : run.vars.local_objects) visit(binding);
  run.vars.module_objects.for_each_mut([&](const ScopedKey&, ObjectRef& binding) { visit(binding); });
  for (auto& [key, saved] : run.vars.static_objects) visit(saved.object);
  for (auto& [name, array] : run.vars.object_arrays) {
    for (ObjectRef& element : array.elements) visit(element);
  }
  for (auto& [id, collection] : run.objects.collections) {
    collection.for_each([&](CollectionElement& element) {
      if (auto* binding = std::get_if<ObjectRef>(&element.item)) visit(*binding);
    });
  }
  for (auto& [id, dictionary] : run.objects.dictionaries) {
    dictionary.for_each([&](DictionaryEntry& entry) {
      if (auto* binding = std::get_if<ObjectRef>(&entry.item)) visit(*binding);
    });
  }
  if (run.clipboard && run.clipboard->sheet_key == key) {
    auto renamed = std::make_shared<Clipboard>(*run.clipboard);
    f(renamed->sheet_key);
    run.clipboard = std::move(renamed);
  }
  for (auto& [id, instance] : run.instances) {
    for (auto& [field, binding] : instance.objects) visit(binding);
  }
  for (WithTarget& target : run.with_stack) visit(target.object);
  visit(run.selection);
  visit(run.active_cell);
  for (auto& [code_name, binding] : run.code_name_objects) visit(binding);
}

// f(map) for every map a rename moves the sheet's entry of to the new key: the cells, cursors and
// formula records of the state and of every snapshot of the undo history, the code names, the
// per-sheet records and the two change sets.
template <class F>
void for_each_renamed_map(WorkbookState& wb, F&& f) {
  const auto formula_records = [&](FormulaRecords& records) {
    f(records.parse_cache);
    f(records.recalc_plans);
    f(records.pending_recalc);
    f(records.changed_cells);
    f(records.spill_anchors);
    f(records.blocked_spills);
    f(records.array_formulas);
    f(records.spill_candidates);
    f(records.unreadable);
  };
  const auto snapshot = [&](EditSnapshot& s) {
    f(s.sheets);
    f(s.append_cursor);
    formula_records(s.formula);
  };
  f(wb.sheets);
  f(wb.append_cursor);
  formula_records(wb.formula);
  f(wb.code_names);
  for_each_sheet_record_map(wb, f);
  f(wb.validation_edited_sheets);
  f(wb.autofilter_changed_sheets);
  for_each_snapshot_following_renames(wb, snapshot);
}

// f(text) for every active-sheet key (of the state, the tab order and the snapshots) naming `key`.
template <class F>
void for_each_active_key(WorkbookState& wb, std::string_view key, F&& f) {
  if (wb.active_sheet == key) f(wb.active_sheet);
  for (SheetKey& entry : wb.sheet_order) {
    if (entry == key) f(entry);
  }
  for_each_snapshot_following_renames(wb, [&](EditSnapshot& s) {
    if (s.active_sheet == key) f(s.active_sheet);
  });
}

// Whether the text may name the sheet keyed `key`; never misses one. A cheap test that allocates
// nothing: the key's letters in any ASCII case after a '!' somewhere. A key with a quote or a
// character beyond ASCII may be written otherwise (doubled quotes, other letter cases), so any text
// with a '!' may name it.
bool may_name_sheet(std::string_view text, std::string_view key) {
  if (text.find('!') == std::string_view::npos) return false;
  for (const char c : key) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\'') return true;
  }
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), key.begin(), key.end(),
                     [&](char a, char b) { return fold(a) == fold(b); }) != text.end();
}

// What deleting the sheet keyed `key` rewrites, made before anything changes: the other sheets
// (copies, storage shared until written) whose formulas name it and the defined-name tables whose
// texts do, each reference to it turned into #REF!. The deleted sheet's own names stay as they are.
using DeletionRewrites = FormulaRecordRewrites;

DeletionRewrites rewrites_for_deleted_sheet(const WorkbookState& wb, std::string_view key) {
  DeletionRewrites out;
  std::optional<SheetKeySet> deleted;  // made on first use: most deletions rewrite nothing
  const auto rewritten = [&](std::string_view text) -> std::optional<std::string> {
    if (!may_name_sheet(text, key)) return std::nullopt;
    if (!deleted) deleted.emplace(SheetKeySet{SheetKey(key)});
    // A text the parser does not read (a cell formula in another program's syntax) has its
    // qualifiers found in the text.
    return rewrite_stored_formula_deleted_sheets(text, *deleted);
  };
  for (const auto& [host, cells] : wb.sheets) {
    if (host == key) continue;
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> changes;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      if (auto body = rewritten(text)) {
        changes.emplace_back(row, col, formula_text_starts_with_equals(text) ? "=" + *body : std::move(*body));
      }
    });
    if (changes.empty()) continue;
    SheetCells updated = cells;
    for (auto& [row, col, text] : changes) updated.set_formula(row, col, text, updated.value_at(row, col));
    out.sheets.emplace_back(host, std::move(updated));
  }
  const auto rewrite_names = [&](const TextMap<std::string>& names) -> std::optional<TextMap<std::string>> {
    std::optional<TextMap<std::string>> copy;
    for (const auto& [name, text] : names) {
      auto body = rewritten(text);
      if (!body) continue;
      if (!copy) copy.emplace(names);
      copy->find(name)->second = std::move(*body);
    }
    return copy;
  };
  out.rules = rewritten_rules(wb, key, [&](std::string_view text, std::string_view) {
    return with_stored_equals(text, rewritten(text));
  });
  out.tables = rewritten_table_formulas(wb.sheet_tables, key, [&](std::string_view text, std::string_view) {
    return with_stored_equals(text, rewritten(text));
  });
  out.workbook_names = rewrite_names(wb.workbook_names);
  for (const auto& [scope, names] : wb.sheet_names) {
    if (scope == key) continue;
    if (auto copy = rewrite_names(names)) out.sheet_names.emplace_back(scope, std::move(*copy));
  }
  return out;
}

bool is_visible(const WorkbookState& wb, std::string_view key) {
  auto it = wb.sheet_visibility.find(key);
  return it == wb.sheet_visibility.end() || it->second == SheetState::Visible;
}

// The sheet that becomes active when the active sheet `key` is deleted: the next visible sheet in
// tab order, else the nearest visible one before it; nothing when no other sheet is visible.
std::optional<SheetKey> successor_of_active(const WorkbookState& wb, std::string_view key) {
  const auto candidate = [&](const SheetKey& k) { return k != key && wb.sheets.contains(k) && is_visible(wb, k); };
  const auto& order = wb.sheet_order;
  const auto at = std::find(order.begin(), order.end(), key);
  for (auto it = at; it != order.end(); ++it) {
    if (candidate(*it)) return *it;
  }
  for (auto it = at; it != order.begin();) {
    --it;
    if (candidate(*it)) return *it;
  }
  return std::nullopt;
}

// Copies of the new key, made before a rename changes anything, for the entries it moves.
class KeyPool {
 public:
  void fill(size_t count, std::string_view key) { keys_.assign(count, SheetKey(key)); }
  SheetKey take() noexcept {
    SheetKey key = std::move(keys_.back());
    keys_.pop_back();
    return key;
  }

 private:
  std::vector<SheetKey> keys_;
};

// Moves a map's entry under a key from the pool, into room made before.
template <class Map>
void move_entry(Map& map, std::string_view old_key, KeyPool& keys) noexcept {
  auto it = map.find(old_key);
  if (it == map.end()) return;
  if constexpr (requires { it->second; }) {
    auto value = std::move(it->second);
    map.erase(it);
    map.insert_or_assign(keys.take(), std::move(value));
  } else {
    map.erase(it);
    map.insert(keys.take());
  }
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
  if (!out) {
    // A formula in a syntax the parser does not read has its qualifiers found in the text.
    out = rewrite_stored_formula_sheet_renames(formula, SheetRenameMap{{SheetKey(old_key), std::string(new_name)}});
  }
  if (!*out) return std::nullopt;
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

Result<void> check_room_for_sheet(const WorkbookState& wb) {
  // The cached sheets of the external links share the room: each takes a band of the recalculation.
  const size_t linked = wb.external_links ? wb.external_links->sheets.size() : 0;
  if (wb.sheets.size() + linked < kMaxSheets) return {};
  if (linked == 0) return fail(fmt::format("Cannot add sheet: a workbook holds at most {} sheets", kMaxSheets));
  return fail(fmt::format("Cannot add sheet: a workbook holds at most {} sheets, the {} sheets of its external links included",
                          kMaxSheets, linked));
}

Result<void> check_sheet_name(const WorkbookState& wb, std::string_view name, std::optional<std::string_view> renamed_key) {
  if (trim_unicode_whitespace(name).empty()) return fail(kMsgSheetNameEmpty);
  if (utf8_length(name) > kMaxSheetNameChars) {
    return fail(fmt::format("Sheet name '{}' is longer than {} characters", name, kMaxSheetNameChars));
  }
  if (name.find_first_of(kForbiddenSheetNameChars) != std::string_view::npos) {
    return fail(fmt::format("Sheet name '{}' holds a character a sheet name cannot have (\\ / ? * [ ] :)", name));
  }
  if (name.front() == '\'' || name.back() == '\'') {
    return fail(fmt::format("Sheet name '{}' must not begin or end with an apostrophe", name));
  }
  const SheetKey key = sheet_key_of(name);
  if ((!renamed_key || key != *renamed_key) && wb.sheets.contains(key)) return fail(msg_sheet_exists(name));
  if (!renamed_key) return check_room_for_sheet(wb);
  return {};
}

Result<void> rename_sheet(VmState& state, std::string_view old_name, std::string_view new_name) {
  WorkbookState& wb = state.workbook;
  const SheetKey old_key = sheet_key_of(old_name);
  if (!wb.sheets.contains(old_key)) return fail(msg_sheet_not_found(old_name));
  if (auto ok = check_sheet_name(wb, new_name, old_key); !ok) return ok;
  if (wb.protected_sheets.contains(old_key)) return fail(msg_rename_protected(old_name));
  const SheetKey new_key = sheet_key_of(new_name);

  // Everything that allocates comes first and changes nothing the caller sees: the formula texts
  // rewritten into copies of the sheets (copy-on-write), the rewritten names, the room in every map
  // for the moved entries with their keys, the room in every text that takes the new key. Then the
  // copies and entries are moved in, which cannot fail. So a rename that runs out of memory leaves
  // the workbook, its history and the macro bindings as they were.
  std::vector<std::pair<SheetKey, SheetCells>> rewritten_sheets;
  for (const auto& [host, cells] : wb.sheets) {
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> changes;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      if (auto change = rewrite_formula_for_rename(row, col, text, old_key, new_name)) {
        // Noting the new text beside the old changes nothing a save writes while the rename waits.
        follow_unlisted_link_formula(wb, host, text, std::get<2>(*change));
        changes.push_back(std::move(*change));
      }
    });
    if (changes.empty()) continue;
    SheetCells updated = cells;
    for (auto& [row, col, text] : changes) updated.set_formula(row, col, text, updated.value_at(row, col));
    rewritten_sheets.emplace_back(host, std::move(updated));
  }
  // Every name follows the sheet, a list of areas (print titles) and a text the parser does not read
  // as well; the renamed sheet's own names move to its new key.
  const SheetRenameMap rename = {{SheetKey(old_key), std::string(new_name)}};
  TextMap<std::string> workbook_names = wb.workbook_names;
  for (auto& [name, text] : workbook_names) rename_in_name_text(text, rename);
  PerSheet<TextMap<std::string>> sheet_names = wb.sheet_names;
  for (auto& [scope, names] : sheet_names) {
    for (auto& [name, text] : names) rename_in_name_text(text, rename);
  }
  // Validation, conditional-format and table formulas of every sheet, the renamed one's own
  // included, name it as cell formulas do.
  RuleRewrites rules = rewritten_rules(wb, {}, [&](std::string_view text, std::string_view) {
    return with_stored_equals(text, rewrite_stored_formula_sheet_renames(text, rename));
  });
  mark_rule_rewrites(wb, rules);
  TableRewrites tables = rewritten_table_formulas(wb.sheet_tables, {}, [&](std::string_view text, std::string_view) {
    return with_stored_equals(text, rewrite_stored_formula_sheet_renames(text, rename));
  });
  std::optional<TextMap<std::string>> own_names;
  if (auto it = sheet_names.find(old_key); it != sheet_names.end()) {
    own_names.emplace(std::move(it->second));
    sheet_names.erase(it);
  }

  size_t moved_entries = 0;
  for_each_renamed_map(wb, [&](auto& map) {
    if (!map.contains(old_key)) return;
    map.reserve_room(1);
    ++moved_entries;
  });
  if (own_names) sheet_names.reserve_room(1);
  wb.sheet_info.reserve_room(1);
  KeyPool keys;
  keys.fill(moved_entries + 2, new_key);
  const auto make_room_for_key = [&](std::string& text) { text.reserve(new_key.size()); };
  for_each_active_key(wb, old_key, make_room_for_key);
  for_each_sheet_binding(state, old_key, make_room_for_key);
  SheetInfo info;
  if (auto it = wb.sheet_info.find(old_key); it != wb.sheet_info.end()) info = it->second;
  info.display_name = std::string(new_name);
  // The writer renames qualifiers in the parts it copies by this map: one entry per sheet, keyed by
  // the name the source file knew it by.
  std::string renamed_to(new_name);
  std::optional<SheetKey> first_key;  // the key of the sheet's entry, made now when it has none yet
  bool renamed_before = false;
  for (const auto& [first, current] : wb.sheet_renames) {
    if (sheet_key_of(current) == old_key) {
      first_key.emplace(first);
      renamed_before = true;
      break;
    }
  }
  if (!renamed_before) {
    first_key.emplace(old_key);
    wb.sheet_renames.reserve_room(1);
  }
  // The tile cache last: a failure there loses cached tiles only.
  if (auto r = rename_sheet_tiles(wb, old_key, new_key); !r) return r;

  // From here on nothing allocates.
  // A rename moves no cell, so it keeps the "positions unchanged" state of the save, but it cannot
  // restore it once a row, column or sheet edit has moved cells: the save must still treat the
  // carried references as stale.
  state.flags.sheet_renamed = !state.flags.structure_changed || state.flags.sheet_renamed;
  state.flags.structure_changed = true;
  for (auto& [host, updated] : rewritten_sheets) {
    wb.sheets.find(host)->second = std::move(updated);
    // The sheet's plan holds the trees of the old texts: the next recalculation rebuilds it.
    drop_recalc_plan(wb, host);
  }
  wb.workbook_names = std::move(workbook_names);
  wb.sheet_names = std::move(sheet_names);
  // Before the entries move to the new key: the rewrites are keyed by the old one.
  put_rule_rewrites(wb, rules);
  put_table_rewrites(wb, tables);
  if (own_names) wb.sheet_names.insert_or_assign(keys.take(), std::move(*own_names));
  // The recalculation records follow the sheet; the workbook-wide path runs whole.
  for_each_renamed_map(wb, [&](auto& map) { move_entry(map, old_key, keys); });
  state.flags.formulas_changed = true;
  const auto take_new_key = [&](std::string& text) { text.assign(new_key); };
  for_each_active_key(wb, old_key, take_new_key);
  for_each_sheet_binding(state, old_key, take_new_key);
  wb.sheet_info.erase(old_key);
  wb.sheet_info.insert_or_assign(keys.take(), std::move(info));
  wb.sheet_renames.insert_or_assign(std::move(*first_key), std::move(renamed_to));
  state.flags.occupancy_index_stale = true;
  return {};
}

Result<void> move_sheet(VmState& state, std::string_view name, uint64_t new_index) {
  WorkbookState& wb = state.workbook;
  const SheetKey key = sheet_key_of(name);
  if (!wb.sheets.contains(key)) return fail(msg_sheet_not_found(name));
  if (auto allowed = check_structural_edit(state, std::nullopt); !allowed) return allowed;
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

namespace {

// `point`: the delete's own undo point, or null when there is none to take.
Result<void> delete_sheet_under_point(VmState& state, std::string_view sheet_key, std::string_view name,
                                      LayoutUndoPoint* point) {
  if (auto r = check_sheet_not_protected(state, sheet_key, name); !r) return r;
  WorkbookState& wb = state.workbook;
  // A sheet the source package does not hold can go: no part refers to it.
  if (const auto info = wb.sheet_info.find(sheet_key); info != wb.sheet_info.end() && info->second.part_path) {
    if (auto allowed = check_structural_edit(state, std::nullopt); !allowed) return allowed;
  }
  // The active sheet hands over to the next visible one; the last visible sheet cannot go.
  std::optional<SheetKey> successor;
  if (wb.active_sheet == sheet_key) {
    successor = successor_of_active(wb, sheet_key);
    if (!successor) return fail(kMsgLastVisibleSheet);
  }
  // Everything that allocates first, so that memory running out changes nothing: the rewritten
  // formulas and names.
  DeletionRewrites rewrites = rewrites_for_deleted_sheet(wb, sheet_key);
  // The point holds the sheet as it is: its undo makes it again, and the older points, reached
  // only through it, may keep their copies of its cells.
  const bool comes_back = point != nullptr && point->makes_deleted_sheet_again(sheet_key);
  mark_rule_rewrites(wb, rewrites.rules);
  state.flags.structure_changed = true;
  state.flags.sheet_renamed = false;
  if (auto r = drop_sheet_tiles(wb, sheet_key); !r) return r;

  // References to the sheet become #REF!: in formulas elsewhere and in defined names.
  put_formula_record_rewrites(wb, rewrites);
  if (successor) activate_sheet_key(state, std::move(*successor));

  const auto cells = wb.sheets.find(sheet_key);
  const bool existed = cells != wb.sheets.end();
  if (existed) {
    SheetCells gone = std::move(cells->second);
    wb.sheets.erase(cells);
    release_deleted_sheet_cells(state, std::move(gone));
  }
  wb.append_cursor.erase(sheet_key);
  std::erase(wb.sheet_order, sheet_key);
  for_each_sheet_record_map(wb, [&](auto& map) { map.erase(sheet_key); });
  wb.code_names.erase(sheet_key);
  wb.validation_edited_sheets.erase(sheet_key);
  wb.autofilter_changed_sheets.erase(sheet_key);

  // A sheet created later under this name must not inherit the deleted one's parses, plan, pending
  // and changed cells or spill blocks, nor, through an undo that does not bring it back, its cells.
  erase_sheet_formula_records(wb.formula, sheet_key);
  if (!comes_back) delete_sheet_in_edit_history(state, sheet_key);
  if (existed) {
    state.flags.formulas_changed = true;
    state.flags.occupancy_index_stale = true;
  }
  return {};
}

}  // namespace

Result<void> delete_sheet(VmState& state, std::string_view sheet_key, std::string_view name) {
  if (!state.workbook.sheets.contains(sheet_key)) return {};
  // One undo point for the whole delete, whichever road it came by (a macro's statement included).
  std::optional<LayoutUndoPoint> point;
  try {
    point.emplace(state);
  } catch (const std::bad_alloc&) {
    // No memory for the point (it changed nothing). Deleting a sheet is how memory is won back, so
    // the delete goes on without one; the history goes too, as no undo could go back over it.
    forget_edit_history(state);
  }
  Result<void> done = delete_sheet_under_point(state, sheet_key, name, point ? &*point : nullptr);
  if (point) point->settle(static_cast<bool>(done));
  return done;
}

namespace {

// The cell, validation, conditional-format and table formulas of the copied sheet `key` with the tables named in
// `renames` (lower-cased old name to new name) renamed.
void rename_copied_table_references(WorkbookState& wb, std::string_view key, const TextMap<std::string>& renames) {
  if (renames.empty()) return;
  const auto rename = [&](std::string_view text) { return rename_table_references(text, renames); };
  if (auto cells = wb.sheets.find(key); cells != wb.sheets.end()) {
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> changes;
    cells->second.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      if (auto out = rename(text)) changes.emplace_back(row, col, std::move(*out));
    });
    for (auto& [row, col, text] : changes) cells->second.set_formula(row, col, text, cells->second.value_at(row, col));
  }
  rewrite_sheet_rules(wb, key, rename);
  if (auto tables = wb.sheet_tables.find(key); tables != wb.sheet_tables.end()) {
    for (TableDef& table : tables->second) rewrite_table_formulas(table, rename);
  }
}

}  // namespace

Result<void> copy_sheet(VmState& state, std::string_view source_name, std::string_view new_name) {
  WorkbookState& wb = state.workbook;
  const SheetKey source = sheet_key_of(source_name);
  const auto cells = wb.sheets.find(source);
  if (cells == wb.sheets.end()) return fail(msg_sheet_not_found(source_name));
  if (auto ok = check_sheet_name(wb, new_name); !ok) return ok;
  const SheetKey key = sheet_key_of(new_name);

  // When memory runs out halfway, the entries made so far under the new key are taken out again
  // (erasing allocates nothing), so no half-made sheet is left behind.
  const bool had_info = wb.sheet_info.contains(key);
  TextMap<std::string> renamed_tables;  // the copied tables' old names, lower-cased, to their new ones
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
    if (auto it = wb.formula.unreadable.find(source); it != wb.formula.unreadable.end()) {
      auto unreadable = it->second;
      wb.formula.unreadable.insert_or_assign(key, std::move(unreadable));
    }
    wb.sheet_order.push_back(key);
    for_each_sheet_record_map(wb, [&](auto& map) {
      if (auto it = map.find(source); it != map.end()) {
        auto clone = it->second;
        map.insert_or_assign(key, std::move(clone));
      }
    });
    // Table names are unique in a workbook: the copy's tables take the first free suffix, the name
    // the saved file gives them too.
    if (auto copied = wb.sheet_tables.find(key); copied != wb.sheet_tables.end()) {
      TableNameRegistry names;
      for (const auto& [host, tables] : wb.sheet_tables) {
        if (host == key) continue;
        for (const TableDef& table : tables) names.claim(table.name, table.display_name);
      }
      for (TableDef& table : copied->second) {
        auto [name, display_name] = names.claim_unique(table.name, table.display_name);
        if (display_name != table.display_name) renamed_tables.insert_or_assign(ascii_lower(table.display_name), display_name);
        if (name != table.name) renamed_tables.insert_or_assign(ascii_lower(table.name), name);
        table.name = std::move(name);
        table.display_name = std::move(display_name);
      }
    }
    // The copy's formulas that named the original's tables name its own, as in Excel.
    rename_copied_table_references(wb, key, renamed_tables);
    // The records the save takes from the original's part as text (hyperlinks) come to the copy
    // too: a copy of a copy has its origin already.
    if (!wb.copy_origins.contains(key)) {
      if (const auto part = wb.sheet_info.find(source);
          part != wb.sheet_info.end() && part->second.part_path &&
          wb.source_worksheets_without_rows.contains(*part->second.part_path)) {
        wb.copy_origins.insert_or_assign(key, SheetCopyOrigin{*part->second.part_path});
      }
    }
    if (wb.sheet_validations.contains(source)) wb.validation_edited_sheets.insert(key);
    if (wb.autofilters.contains(source)) wb.autofilter_changed_sheets.insert(key);
    SheetInfo info;
    info.display_name = std::string(new_name);
    wb.sheet_info.insert_or_assign(key, std::move(info));
  } catch (...) {
    wb.sheets.erase(key);
    wb.append_cursor.erase(key);
    wb.formula.parse_cache.erase(key);
    wb.formula.unreadable.erase(key);
    std::erase(wb.sheet_order, key);
    for_each_sheet_record_map(wb, [&](auto& map) { map.erase(key); });
    wb.validation_edited_sheets.erase(key);
    wb.autofilter_changed_sheets.erase(key);
    if (!had_info) wb.sheet_info.erase(key);
    throw;
  }
  if (!renamed_tables.empty()) {
    // The copied parses and plan hold the old texts.
    wb.formula.parse_cache.erase(key);
    drop_recalc_plan(wb, key);
  }
  // Formulas elsewhere that name the new sheet now find it.
  state.flags.formulas_changed = true;
  return {};
}

}  // namespace vorpane
