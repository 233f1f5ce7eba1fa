// The per-sheet layout, style, table, validation, filter and annotation records of a workbook, in
// one list: renaming a sheet moves each of them to its new key, deleting it removes them, copying
// it clones them. A per-sheet record added to WorkbookState that belongs to the sheet itself (and
// not to its cells, formulas, names or identity, which those edits treat one by one) goes here.
// Beside it, the helpers that move or forget one sheet's entries, for the state and for the
// snapshots of the undo history alike.
#pragma once

#include "workbook/workbook_state.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>
#include <utility>

namespace vorpane {

// Every per-sheet record map, in a fixed order. The two change sets (validation_edited_sheets,
// autofilter_changed_sheets), the code names, the sheet's identity (SheetInfo) and the cell and
// formula records are not in this list.
inline constexpr auto kSheetRecordMaps = std::tuple{
    &WorkbookState::merged_ranges,          &WorkbookState::hidden_intervals,
    &WorkbookState::cell_style_indexes,     &WorkbookState::resolved_number_formats,
    &WorkbookState::number_format_edits,    &WorkbookState::cell_style_overrides,
    &WorkbookState::style_copies,           &WorkbookState::row_default_styles,
    &WorkbookState::column_default_styles,  &WorkbookState::sheet_visibility,
    &WorkbookState::row_heights,            &WorkbookState::column_widths,
    &WorkbookState::row_style_indexes,      &WorkbookState::column_style_indexes,
    &WorkbookState::sheet_tables,           &WorkbookState::sheet_validations,
    &WorkbookState::conditional_formats,    &WorkbookState::sheet_range_records,
    &WorkbookState::comment_cells,
    &WorkbookState::autofilters,            &WorkbookState::line_edits,
    &WorkbookState::row_looks,              &WorkbookState::rich_texts,
    &WorkbookState::data_tables,            &WorkbookState::shared_formulas,
    &WorkbookState::unlisted_link_formulas, &WorkbookState::copy_origins,
};

// f(map) for every per-sheet record map of kSheetRecordMaps.
template <class Workbook, class F>
void for_each_sheet_record_map(Workbook& wb, F&& f) {
  std::apply([&](auto... member) { (f(wb.*member), ...); }, kSheetRecordMaps);
}

// f(map of a, the same map of b) for every per-sheet record map.
template <class F>
void for_each_sheet_record_map_pair(WorkbookState& a, WorkbookState& b, F&& f) {
  std::apply([&](auto... member) { (f(a.*member, b.*member), ...); }, kSheetRecordMaps);
}

// Moves a map's entry from one key to another (replacing one there); nothing when the old key has
// none. Works for the per-sheet maps and sets alike.
template <class Map>
void rekey_sheet_entry(Map& map, std::string_view old_key, std::string_view new_key) {
  if (!map.contains(old_key)) return;
  // The new key and the room for it first: the move below cannot fail, so the entry is never lost.
  SheetKey key(new_key);
  map.reserve_room(1);
  auto it = map.find(old_key);
  if constexpr (requires { it->second; }) {
    auto value = std::move(it->second);
    map.erase(it);
    map.insert_or_assign(std::move(key), std::move(value));
  } else {
    map.erase(it);
    map.insert(std::move(key));
  }
}

// The formula-side records of one sheet (parses, plan, pending and changed cells, spill blocks):
// moved to a renamed sheet's key, or forgotten with a deleted sheet.
inline void rekey_sheet_formula_records(FormulaRecords& records, std::string_view old_key, std::string_view new_key) {
  rekey_sheet_entry(records.parse_cache, old_key, new_key);
  rekey_sheet_entry(records.recalc_plans, old_key, new_key);
  rekey_sheet_entry(records.pending_recalc, old_key, new_key);
  rekey_sheet_entry(records.changed_cells, old_key, new_key);
  rekey_sheet_entry(records.spill_anchors, old_key, new_key);
  rekey_sheet_entry(records.blocked_spills, old_key, new_key);
  rekey_sheet_entry(records.array_formulas, old_key, new_key);
  rekey_sheet_entry(records.spill_candidates, old_key, new_key);
}
inline void erase_sheet_formula_records(FormulaRecords& records, std::string_view key) {
  records.parse_cache.erase(key);
  records.recalc_plans.erase(key);
  records.pending_recalc.erase(key);
  records.changed_cells.erase(key);
  records.spill_anchors.erase(key);
  records.blocked_spills.erase(key);
  records.array_formulas.erase(key);
  records.spill_candidates.erase(key);
}

// Appends to a sheet's list in a per-sheet map, all or nothing: a sheet without a list gets one
// only once it holds the item. Returns the item's index.
template <class T>
size_t push_to_sheet_list(PerSheet<std::vector<T>>& map, std::string_view key, T item) {
  static_assert(std::is_nothrow_move_constructible_v<T>, "a failed push_back must leave the list as it was");
  if (auto it = map.find(key); it != map.end()) {
    it->second.push_back(std::move(item));
    return it->second.size() - 1;
  }
  std::vector<T> list;
  list.push_back(std::move(item));
  map.try_emplace(SheetKey(key), std::move(list));
  return 0;
}

// A sheet's mark in a change set, made ready before an edit: the key and the room for it, so that
// mark() after the edit's other steps allocates nothing.
class SheetMark {
 public:
  SheetMark(SheetKeySet& set, std::string_view key) : set_(set) {
    if (set.contains(key)) return;
    key_.emplace(key);
    set.reserve_room(1);
  }
  void mark() noexcept {
    if (key_) set_.insert(std::move(*key_));
    key_.reset();
  }

 private:
  SheetKeySet& set_;
  std::optional<SheetKey> key_;
};

// A sheet's entry of a per-sheet map of tables, made ready before an edit writes into it: an
// existing entry gets room for `extra` more elements, a missing one is made aside with that room
// and goes in at commit(), which allocates nothing. So an edit that writes into entry() only what
// the room holds, then commits, leaves no trace when memory runs out before the commit.
template <class Inner>
class SheetEntryRoom {
 public:
  SheetEntryRoom(PerSheet<Inner>& map, std::string_view key, size_t extra) : map_(map) {
    if (auto it = map.find(key); it != map.end()) {
      it->second.reserve_room(extra);
      existing_ = &it->second;
      return;
    }
    fresh_.reserve_room(extra);
    map.reserve_room(1);
    fresh_key_.emplace(key);
  }
  Inner& entry() noexcept { return existing_ != nullptr ? *existing_ : fresh_; }
  void commit() noexcept {
    if (fresh_key_) map_.try_emplace(std::move(*fresh_key_), std::move(fresh_));
    fresh_key_.reset();
  }

 private:
  PerSheet<Inner>& map_;
  Inner* existing_ = nullptr;
  Inner fresh_;  // the entry of a sheet that had none, until it goes in
  std::optional<SheetKey> fresh_key_;
};

}  // namespace vorpane
