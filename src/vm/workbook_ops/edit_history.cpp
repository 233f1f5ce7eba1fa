#include "vm/workbook_ops/edit_history.h"

#include "workbook/cell_grid.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_records.h"

#include "types/flat_map.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace vorpane {
namespace {

// Drops the entries of sheets that no longer exist.
template <class Map>
void keep_existing_sheets(Map& map, const PerSheet<SheetCells>& sheets) {
  absl::erase_if(map, [&](const auto& entry) { return !sheets.contains(entry.first); });
}

void rekey_snapshot(EditSnapshot& s, std::string_view old_key, std::string_view new_key) {
  if (s.active_sheet == old_key) s.active_sheet = SheetKey(new_key);
  rekey_sheet_entry(s.sheets, old_key, new_key);
  rekey_sheet_entry(s.append_cursor, old_key, new_key);
  rekey_sheet_formula_records(s.formula, old_key, new_key);
}

// A deleted sheet's content leaves the snapshot, so a later sheet of the same name starts empty.
void forget_in_snapshot(EditSnapshot& s, std::string_view key) {
  s.sheets.erase(key);
  s.append_cursor.erase(key);
  erase_sheet_formula_records(s.formula, key);
}

// The sheets' counts with those of the sheets deleted before: a deleted sheet's storage stays
// counted, so the point that still holds it counts it as its own.
uint64_t unshared_mark(const PerSheet<SheetCells>& sheets, uint64_t deleted_sheets) {
  uint64_t sum = deleted_sheets;
  for (const auto& [key, cells] : sheets) sum += cells.unshared_bytes();
  return sum;
}

// Lets the oldest points go while the points after them keep more than the bound alone.
void trim_undo_bytes(WorkbookState& wb) {
  auto& undo = wb.undo_stack;
  const uint64_t live = unshared_mark(wb.sheets, wb.deleted_sheets_unshared_bytes);
  size_t drop = 0;
  while (drop + 1 < undo.size()) {
    const uint64_t oldest = unshared_mark(undo[drop].sheets, undo[drop].deleted_sheets_unshared_bytes);
    if (live <= oldest || live - oldest <= wb.undo_byte_limit) break;
    ++drop;
  }
  if (drop == 0) return;
  undo.erase(undo.begin(), undo.begin() + static_cast<ptrdiff_t>(drop));
  wb.undo_points_dropped += drop;
}

void push_capped(VmState& state, EditSnapshot snapshot) {
  auto& undo = state.workbook.undo_stack;
  undo.push_back(std::move(snapshot));
  // On a full stack the snapshot just added is the one let go; the oldest entries stay.
  if (undo.size() > kUndoLimit) undo.resize(kUndoLimit);
  trim_undo_bytes(state.workbook);
  state.workbook.redo_stack.clear();
  ++state.workbook.undo_points_taken;
}

// Whether the undo point an edit pushes now is kept: not inside a transaction or an edit holding
// its own point, in a state that keeps a history, below the count bound.
bool edit_point_kept(const WorkbookState& wb) {
  return !wb.open_transaction && wb.undo_points_held == 0 && wb.keeps_undo_history && wb.undo_stack.size() < kUndoLimit;
}

// The cell content a snapshot holds (without a layout), moved back into the state: what an edit
// that did not go through, or edits taken back, leave. The caller marks the occupancy index stale
// and empties the tile cache.
void put_back_content(VmState& state, EditSnapshot& before) {
  WorkbookState& wb = state.workbook;
  wb.active_sheet = std::move(before.active_sheet);
  wb.sheets = std::move(before.sheets);
  (void)next_cells_stamp();  // as in restore_edit_snapshot
  wb.append_cursor = std::move(before.append_cursor);
  wb.formula = std::move(before.formula);
  state.flags.recalc_maps_in_step = before.recalc_maps_in_step;
  state.flags.formulas_changed = before.formulas_changed;
  state.flags.structure_changed = before.structure_changed;
  wb.deleted_sheets_unshared_bytes = before.deleted_sheets_unshared_bytes;
}

// A length of the undo stack taken when `dropped` points had been let go, as it counts now.
size_t depth_now(const WorkbookState& wb, size_t depth, uint64_t dropped) {
  const uint64_t since = wb.undo_points_dropped - dropped;
  return depth > since ? depth - static_cast<size_t>(since) : 0;
}

}  // namespace

namespace {

// f(map of a, the same map of b) for every per-sheet map and set a layout snapshot holds.
template <class F>
void for_each_layout_sheet_map(WorkbookState& a, WorkbookState& b, F&& f) {
  for_each_sheet_record_map_pair(a, b, f);
  f(a.code_names, b.code_names);
  f(a.sheet_names, b.sheet_names);
  f(a.sheet_info, b.sheet_info);
  f(a.protected_sheets, b.protected_sheets);
  f(a.validation_edited_sheets, b.validation_edited_sheets);
  f(a.autofilter_changed_sheets, b.autofilter_changed_sheets);
}

std::shared_ptr<LayoutSnapshot> capture_layout(const VmState& state) {
  auto out = std::make_shared<LayoutSnapshot>();
  // Only read: the pair walk takes both workbooks as writable.
  WorkbookState& wb = const_cast<WorkbookState&>(state.workbook);
  WorkbookState& r = out->records;
  r.sheet_order = wb.sheet_order;
  r.workbook_names = wb.workbook_names;
  r.runtime_names = wb.runtime_names;
  r.sheet_renames = wb.sheet_renames;
  for_each_layout_sheet_map(wb, r, [](auto& live, auto& copy) { copy = live; });
  out->structure_changed = state.flags.structure_changed;
  out->sheet_renamed = state.flags.sheet_renamed;
  out->sheet_order_changed = state.flags.sheet_order_changed;
  return out;
}

// The sheet list and per-sheet records of the layout merged with the present ones. The sheets are the
// snapshot's that still exist (a renamed one under its old key), then those added since, which
// keep their own entries.
// The layout is only read: snapshots are shared between the copies of a state (Vm.fork).
void merge_sheet_list(VmState& state, const LayoutSnapshot& layout, EditSnapshot& snapshot) {
  WorkbookState& wb = state.workbook;
  WorkbookState& r = const_cast<WorkbookState&>(layout.records);
  const SheetKey* old_key = layout.rename ? &layout.rename->first : nullptr;
  const SheetKey* new_key = layout.rename ? &layout.rename->second : nullptr;
  // The sheet the edit made: taken away going back over it, made again going forward.
  const SheetKey* unmade = layout.made_sheet && !layout.makes_sheet_again ? &*layout.made_sheet : nullptr;
  const SheetKey* remade = layout.made_sheet && layout.makes_sheet_again ? &*layout.made_sheet : nullptr;
  SheetKeySet present(wb.sheet_order.begin(), wb.sheet_order.end());
  SheetKeySet known(r.sheet_order.begin(), r.sheet_order.end());
  std::vector<SheetKey> order;
  order.reserve(r.sheet_order.size() + wb.sheet_order.size());
  for (const SheetKey& k : r.sheet_order) {
    if (present.contains(k) || (old_key != nullptr && k == *old_key && present.contains(*new_key)) ||
        (remade != nullptr && k == *remade)) {
      order.push_back(k);
    }
  }
  std::vector<SheetKey> added;
  for (const SheetKey& k : wb.sheet_order) {
    if (known.contains(k) || (new_key != nullptr && k == *new_key) || (unmade != nullptr && k == *unmade)) continue;
    order.push_back(k);
    added.push_back(k);
  }
  const SheetKeySet kept(order.begin(), order.end());
  // A sheet deleted since the snapshot (without a point of its own) stays deleted, with what its
  // delete left of it (its identity, which tells the save the source part is gone, and its own
  // names), as does every sheet deleted before: their entries outside the order are not the
  // snapshot's to drop. The entries of a sheet in either order and not kept go.
  const auto drops = [&](const SheetKey& k) {
    return !kept.contains(k) && (unmade == nullptr || k != *unmade) && (known.contains(k) || present.contains(k));
  };
  std::vector<SheetKey> deleted_since;
  for (const SheetKey& k : r.sheet_order) {
    if (!present.contains(k) && !kept.contains(k)) deleted_since.push_back(k);
  }
  if (layout.rename && present.contains(*new_key)) {
    rekey_sheet_entry(wb.sheets, *new_key, *old_key);
    if (!snapshot.sheets.contains(*old_key)) rekey_sheet_entry(snapshot.sheets, *new_key, *old_key);
    if (wb.active_sheet == *new_key) wb.active_sheet = *old_key;
  }
  for_each_layout_sheet_map(wb, r, [&](auto& live, const auto& stored) {
    auto copy = stored;
    absl::erase_if(copy, [&](const auto& entry) {
      if constexpr (requires { entry.second; }) {
        return drops(entry.first);
      } else {
        return drops(entry);
      }
    });
    for (const SheetKey& k : deleted_since) {
      auto it = live.find(k);
      if (it == live.end()) continue;
      if constexpr (requires { it->second; }) {
        copy.insert_or_assign(k, it->second);
      } else {
        copy.insert(k);
      }
    }
    for (const SheetKey& k : added) {
      auto it = live.find(k);
      if (it == live.end()) continue;
      if constexpr (requires { it->second; }) {
        copy.insert_or_assign(k, std::move(it->second));
      } else {
        copy.insert(k);
      }
    }
    live = std::move(copy);
  });
  wb.sheet_order = std::move(order);
}

// Puts the layout back before the snapshot's cells are laid onto the sheets: the sheet list merged
// with the present one (merge_sheet_list), or, for `whole_sheet_list`, exactly as the snapshot holds
// it.
void restore_layout(VmState& state, const LayoutSnapshot& layout, EditSnapshot& snapshot, bool whole_sheet_list) {
  WorkbookState& wb = state.workbook;
  WorkbookState& r = const_cast<WorkbookState&>(layout.records);
  if (whole_sheet_list) {
    for_each_layout_sheet_map(wb, r, [](auto& live, const auto& stored) { live = stored; });
    wb.sheet_order = r.sheet_order;
  } else {
    merge_sheet_list(state, layout, snapshot);
  }
  wb.workbook_names = r.workbook_names;
  wb.runtime_names = r.runtime_names;
  wb.sheet_renames = r.sheet_renames;
  state.flags.structure_changed = layout.structure_changed;
  state.flags.sheet_renamed = layout.sheet_renamed;
  state.flags.sheet_order_changed = layout.sheet_order_changed;
  // Names and formats may have changed what formulas give: both recalculation paths look again.
  wb.formula.workbook_path_declined.reset();
}

}  // namespace

EditSnapshot capture_edit_snapshot(const VmState& state, bool with_layout) {
  const WorkbookState& wb = state.workbook;
  EditSnapshot s;
  if (with_layout) s.layout = capture_layout(state);
  s.active_sheet = wb.active_sheet;
  s.sheets = wb.sheets;
  s.append_cursor = wb.append_cursor;
  s.formula = wb.formula;
  s.recalc_maps_in_step = state.flags.recalc_maps_in_step;
  s.formulas_changed = state.flags.formulas_changed;
  s.structure_changed = state.flags.structure_changed;
  s.deleted_sheets_unshared_bytes = wb.deleted_sheets_unshared_bytes;
  return s;
}

void restore_edit_snapshot(VmState& state, EditSnapshot snapshot, bool whole_sheet_list) {
  WorkbookState& wb = state.workbook;
  // What allocates comes before any change: a new tile cache (emptying the old one cannot hurt),
  // then the new cell map; from the move of that map on nothing can fail.
  wb.tiles.renew();
  whole_sheet_list = whole_sheet_list && snapshot.layout;
  if (snapshot.layout) restore_layout(state, *snapshot.layout, snapshot, whole_sheet_list);
  // The restored cells are laid onto the sheets that exist now, less a sheet the restore takes
  // away and with one it makes again.
  PerSheet<SheetCells> sheets;
  sheets.reserve(wb.sheets.size() + 1);
  const bool made = snapshot.layout && snapshot.layout->made_sheet;
  const auto lay = [&](const SheetKey& key) {
    auto it = snapshot.sheets.find(key);
    sheets.emplace(key, it != snapshot.sheets.end() ? std::move(it->second) : SheetCells());
  };
  if (whole_sheet_list) {
    // Every sheet of the restored list has its cells in the snapshot (a delete inside a
    // transaction leaves them there).
    for (const SheetKey& key : wb.sheet_order) lay(key);
  } else {
    for (const auto& [key, present] : wb.sheets) {
      if (made && !snapshot.layout->makes_sheet_again && key == *snapshot.layout->made_sheet) continue;
      lay(key);
    }
  }
  if (made && snapshot.layout->makes_sheet_again && !whole_sheet_list) {
    const SheetKey& key = *snapshot.layout->made_sheet;
    if (auto it = snapshot.sheets.find(key);
        it != snapshot.sheets.end() && std::find(wb.sheet_order.begin(), wb.sheet_order.end(), key) != wb.sheet_order.end()) {
      sheets.emplace(key, std::move(it->second));
    }
  }
  wb.sheets = std::move(sheets);
  (void)next_cells_stamp();  // the snapshot's cells are back: counts taken since no longer hold
  if (wb.sheets.contains(snapshot.active_sheet)) wb.active_sheet = std::move(snapshot.active_sheet);
  wb.append_cursor = std::move(snapshot.append_cursor);
  keep_existing_sheets(wb.append_cursor, wb.sheets);
  wb.formula = std::move(snapshot.formula);
  keep_existing_sheets(wb.formula.parse_cache, wb.sheets);
  keep_existing_sheets(wb.formula.recalc_plans, wb.sheets);
  keep_existing_sheets(wb.formula.pending_recalc, wb.sheets);
  keep_existing_sheets(wb.formula.changed_cells, wb.sheets);
  keep_existing_sheets(wb.formula.spill_anchors, wb.sheets);
  keep_existing_sheets(wb.formula.blocked_spills, wb.sheets);
  keep_existing_sheets(wb.formula.array_formulas, wb.sheets);
  keep_existing_sheets(wb.formula.spill_candidates, wb.sheets);
  keep_existing_sheets(wb.formula.unreadable, wb.sheets);
  state.flags.recalc_maps_in_step = snapshot.recalc_maps_in_step;
  state.flags.formulas_changed = snapshot.formulas_changed;
  state.flags.structure_changed = snapshot.structure_changed;
  wb.deleted_sheets_unshared_bytes = snapshot.deleted_sheets_unshared_bytes;
  state.flags.occupancy_index_stale = true;
}

void push_undo_snapshot(VmState& state) {
  const WorkbookState& wb = state.workbook;
  if (wb.open_transaction || wb.undo_points_held != 0 || !wb.keeps_undo_history) return;
  if (wb.undo_stack.size() >= kUndoLimit) {
    // A full stack lets the new point go at once: what the push does then, without taking it.
    WorkbookState& held = state.workbook;
    trim_undo_bytes(held);
    held.redo_stack.clear();
    ++held.undo_points_taken;
    return;
  }
  push_capped(state, capture_edit_snapshot(state));
}

uint64_t undo_history_bytes(const VmState& state) {
  const WorkbookState& wb = state.workbook;
  if (wb.undo_stack.empty()) return 0;
  const uint64_t live = unshared_mark(wb.sheets, wb.deleted_sheets_unshared_bytes);
  const uint64_t oldest = unshared_mark(wb.undo_stack.front().sheets, wb.undo_stack.front().deleted_sheets_unshared_bytes);
  return live > oldest ? live - oldest : 0;
}

namespace {

// Undo and redo: the present content goes onto `to`, the last snapshot of `from` comes back. All
// or nothing: the snapshot is put back from a copy and leaves `from` only once that went through.
bool step_history(VmState& state, std::vector<EditSnapshot>& from, std::vector<EditSnapshot>& to) {
  if (from.empty()) return false;
  // Going back over a structural edit keeps the layout it leaves, for the step the other way.
  const std::shared_ptr<LayoutSnapshot>& layout = from.back().layout;
  EditSnapshot present = capture_edit_snapshot(state, layout != nullptr);
  const bool whole_sheet_list = layout && layout->whole_sheet_list;
  if (whole_sheet_list) present.layout->whole_sheet_list = true;
  if (layout && layout->rename) present.layout->rename.emplace(layout->rename->second, layout->rename->first);
  // The step makes the sheet again or takes it away; the step the other way undoes that only where
  // it changes whether the sheet exists. Over a sheet of the name made since the delete (making a
  // sheet takes no point) the step replaces that sheet, and the step back restores it as any
  // layout is restored.
  if (layout && layout->made_sheet && !whole_sheet_list &&
      state.workbook.sheets.contains(*layout->made_sheet) != layout->makes_sheet_again) {
    present.layout->made_sheet = layout->made_sheet;
    present.layout->makes_sheet_again = !layout->makes_sheet_again;
  }
  to.reserve(to.size() + 1);
  restore_edit_snapshot(state, from.back(), whole_sheet_list);
  from.pop_back();
  to.push_back(std::move(present));
  return true;
}

}  // namespace

UndoMark begin_edits_to_take_back(VmState& state) {
  WorkbookState& wb = state.workbook;
  const UndoMark mark{wb.undo_stack.size(), wb.undo_points_taken, wb.undo_byte_limit};
  wb.undo_byte_limit = std::numeric_limits<uint64_t>::max();
  return mark;
}

bool edits_take_undo_points(const VmState& state) { return edit_point_kept(state.workbook); }

void keep_edits_since(VmState& state, const UndoMark& mark) {
  WorkbookState& wb = state.workbook;
  wb.undo_byte_limit = mark.byte_limit;
  // What the edits copied only grows the live count, so the points the bound lets go now are those
  // it would have let go after one edit or another.
  trim_undo_bytes(wb);
}

void take_back_edits_since(VmState& state, const UndoMark& mark) {
  WorkbookState& wb = state.workbook;
  wb.undo_byte_limit = mark.byte_limit;
  // No point went since (the bound let none go): the first one taken since stands at the mark's
  // length.
  if (wb.undo_points_taken != mark.taken && wb.undo_stack.size() > mark.depth) {
    // It holds the content as it was before the first edit.
    put_back_content(state, wb.undo_stack[mark.depth]);
    wb.undo_stack.erase(wb.undo_stack.begin() + static_cast<ptrdiff_t>(mark.depth), wb.undo_stack.end());
    state.flags.occupancy_index_stale = true;
    clear_tile_cache(wb);
  }
  wb.undo_points_taken = mark.taken;
}

bool undo_edit(VmState& state) { return step_history(state, state.workbook.undo_stack, state.workbook.redo_stack); }

bool redo_edit(VmState& state) { return step_history(state, state.workbook.redo_stack, state.workbook.undo_stack); }

Result<void> begin_transaction(VmState& state) {
  auto& wb = state.workbook;
  if (wb.open_transaction) return fail(kMsgTransactionActive);
  wb.open_transaction = OpenTransaction{capture_edit_snapshot(state, true), wb.undo_stack.size()};
  return {};
}

bool commit_transaction(VmState& state) {
  auto& wb = state.workbook;
  if (!wb.open_transaction) return false;
  if (!wb.keeps_undo_history) {
    wb.open_transaction.reset();  // no history holds the sheets it deleted
    return true;
  }
  // The room for the undo point first: once the transaction is closed its point must not be lost.
  wb.undo_stack.reserve(wb.undo_stack.size() + 1);
  OpenTransaction t = std::move(*wb.open_transaction);
  wb.open_transaction.reset();
  // One undo takes back the whole transaction, as a delete or a copy outside one is taken back:
  // the point keeps the cells of the sheets deleted inside it and puts the sheet list back whole.
  // The older points are reached only through it, so their copies of those sheets may stay.
  if (t.snapshot.layout) t.snapshot.layout->whole_sheet_list = true;
  push_capped(state, std::move(t.snapshot));
  return true;
}

bool abort_transaction(VmState& state) {
  auto& wb = state.workbook;
  if (!wb.open_transaction) return false;
  // Restored from a copy (all or nothing), so the transaction stays open when memory runs out.
  restore_edit_snapshot(state, wb.open_transaction->snapshot, true);
  const uint64_t undo_depth = wb.open_transaction->undo_depth;
  wb.open_transaction.reset();
  if (wb.undo_stack.size() >= undo_depth) wb.undo_stack.resize(undo_depth);
  return true;
}

void rename_sheet_in_edit_history(VmState& state, std::string_view old_key, std::string_view new_key) {
  for_each_snapshot_following_renames(state.workbook, [&](EditSnapshot& s) { rekey_snapshot(s, old_key, new_key); });
}

LayoutUndoPoint::LayoutUndoPoint(VmState& state) : state_(state) {
  WorkbookState& wb = state.workbook;
  if (wb.open_transaction || wb.undo_points_held != 0 || !wb.keeps_undo_history) return;
  EditSnapshot point = capture_edit_snapshot(state, true);
  depth_ = wb.undo_stack.size();
  points_ = wb.undo_points_taken;
  dropped_ = wb.undo_points_dropped;
  wb.undo_stack.reserve(depth_ + 1);
  redo_ = std::move(wb.redo_stack);
  wb.redo_stack.clear();
  push_capped(state, std::move(point));
  ++wb.undo_points_held;
  active_ = true;
}

void LayoutUndoPoint::settle(bool kept) noexcept {
  if (!active_) return;
  active_ = false;
  WorkbookState& wb = state_.workbook;
  --wb.undo_points_held;
  const bool on_top =
      wb.undo_points_taken == points_ + 1 && wb.undo_stack.size() == depth_now(wb, depth_, dropped_) + 1;
  if (!kept) {
    if (on_top) wb.undo_stack.pop_back();
    wb.undo_points_taken = points_;
    wb.redo_stack = std::move(redo_);
    return;
  }
  trim_undo_bytes(wb);  // as after a cell edit: the bytes the edit replaced count now
  if (!on_top || !wb.undo_stack.back().layout) return;
  LayoutSnapshot& layout = *wb.undo_stack.back().layout;
  const std::vector<SheetKey>& before = layout.records.sheet_order;
  // A sheet made by the edit comes last in the order, under a key the order did not have.
  if (wb.sheet_order.size() == before.size() + 1 && std::equal(before.begin(), before.end(), wb.sheet_order.begin()) &&
      std::find(before.begin(), before.end(), wb.sheet_order.back()) == before.end()) {
    try {
      layout.made_sheet.emplace(wb.sheet_order.back());
    } catch (...) {
      layout.made_sheet.reset();
    }
    return;
  }
  // A renamed sheet keeps its place in the order: the one key that differs there is the rename.
  if (before.size() != wb.sheet_order.size()) return;
  std::optional<size_t> differs;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == wb.sheet_order[i]) continue;
    if (differs) return;
    differs = i;
  }
  if (!differs) return;
  if (std::find(wb.sheet_order.begin(), wb.sheet_order.end(), before[*differs]) != wb.sheet_order.end()) return;
  try {
    layout.rename.emplace(before[*differs], wb.sheet_order[*differs]);
  } catch (...) {
    layout.rename.reset();
  }
}

bool LayoutUndoPoint::holds_point() const {
  const WorkbookState& wb = state_.workbook;
  return active_ && wb.undo_points_taken == points_ + 1 && wb.undo_stack.size() == depth_now(wb, depth_, dropped_) + 1 &&
         wb.undo_stack.back().layout;
}

bool LayoutUndoPoint::makes_deleted_sheet_again(std::string_view key) {
  if (!holds_point()) return false;
  LayoutSnapshot& layout = *state_.workbook.undo_stack.back().layout;
  layout.made_sheet.emplace(key);
  layout.makes_sheet_again = true;
  return true;
}

void forget_edit_history(VmState& state) noexcept {
  WorkbookState& wb = state.workbook;
  wb.undo_points_dropped += wb.undo_stack.size();
  wb.undo_stack.clear();
  wb.redo_stack.clear();
}

void release_deleted_sheet_cells(VmState& state, SheetCells cells) {
  // Clearing counts every block still shared with another holder as unshared.
  cells.clear();
  state.workbook.deleted_sheets_unshared_bytes += cells.unshared_bytes();
}

void delete_sheet_in_edit_history(VmState& state, std::string_view key) {
  auto& wb = state.workbook;
  // Inside a transaction the sheet stays in the history: an abort, or the undo of the committed
  // transaction, brings it back from the transaction's start, and the older points are reached only
  // through that.
  if (wb.open_transaction) return;
  for (EditSnapshot& s : wb.undo_stack) forget_in_snapshot(s, key);
  for (EditSnapshot& s : wb.redo_stack) forget_in_snapshot(s, key);
}

CellEditRollback::CellEditRollback(VmState& state)
    : state_(state),
      undo_depth_(state.workbook.undo_stack.size()),
      undo_points_(state.workbook.undo_points_taken),
      undo_dropped_(state.workbook.undo_points_dropped) {
  // Every cell edit takes its undo point before it changes anything, so outside a transaction the
  // first point it pushes is the state to go back to, and the guard needs no copy of its own
  // (a copy would share every block and make the write copy the block it touches). Only where
  // that point is not kept -- inside a transaction, or on a full undo stack, where the new point
  // is the one let go, or in a state keeping no history -- does the guard take its own.
  if (!edit_point_kept(state.workbook)) before_ = capture_edit_snapshot(state);
  start();
}

CellEditRollback::CellEditRollback(VmState& state, uint32_t row, uint32_t col)
    : CellEditRollback(state, state.workbook.active_sheet, row, col) {}

CellEditRollback::CellEditRollback(VmState& state, std::string_view sheet_key)
    : state_(state),
      undo_depth_(state.workbook.undo_stack.size()),
      undo_points_(state.workbook.undo_points_taken),
      undo_dropped_(state.workbook.undo_points_dropped) {
  if (!edit_point_kept(state.workbook)) {
    sheet_before_.emplace(state.workbook, sheet_key, kKeepSheetCells);
    flags_before_[0] = state.flags.recalc_maps_in_step;
    flags_before_[1] = state.flags.formulas_changed;
    flags_before_[2] = state.flags.structure_changed;
  }
  start();
}

CellEditRollback::CellEditRollback(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col)
    : state_(state),
      undo_depth_(state.workbook.undo_stack.size()),
      undo_points_(state.workbook.undo_points_taken),
      undo_dropped_(state.workbook.undo_points_dropped) {
  if (!edit_point_kept(state.workbook) && !keep_cell_before(sheet_key, row, col)) {
    before_ = capture_edit_snapshot(state);
  }
  start();
}

CellEditRollback::CellEditRollback(VmState& state, HistoryOnly)
    : state_(state),
      undo_depth_(state.workbook.undo_stack.size()),
      undo_points_(state.workbook.undo_points_taken),
      undo_dropped_(state.workbook.undo_points_dropped),
      history_only_(true) {
  start();
}

void CellEditRollback::start() {
  // The redo history is held aside while the edit runs: the edit's undo point clears it, and only
  // an edit that goes through may lose it.
  redo_ = std::move(state_.workbook.redo_stack);
  state_.workbook.redo_stack.clear();
}

// Keeps what a value write into (row, col) of the sheet changes, and makes the room its putting
// back needs; false (keeping nothing) where the write can change more than that.
bool CellEditRollback::keep_cell_before(std::string_view key, uint32_t row, uint32_t col) {
  WorkbookState& wb = state_.workbook;
  auto sheet = wb.sheets.find(key);
  if (sheet == wb.sheets.end()) return false;
  SheetCells& cells = sheet->second;
  // A formula cell takes its text and parse entry along; a spill anchor clears its whole block.
  if (cells.has_formula(row, col)) return false;
  FormulaRecords& records = wb.formula;
  if (auto pc = records.parse_cache.find(key); pc != records.parse_cache.end() && pc->second.find(row, col) != nullptr) {
    return false;
  }
  // A write into a spill's block blocks it, and one into a blocked spill's block may free it: both
  // change cells beyond the one written.
  for (const auto* map : {&records.spill_anchors, &records.blocked_spills, &records.array_formulas}) {
    if (auto sa = map->find(key); sa != map->end() && sa->second && !sa->second->empty()) return false;
  }
  auto pending = records.pending_recalc.find(key);
  if (pending != records.pending_recalc.end() && !pending->second.empty()) return false;
  const Value* stored = cells.find_value(row, col);
  // Taking a new cell back out of a full-array block that would then turn sparse would allocate.
  const cell_store::CellBlock* block = cells.block(cell_grid::block_key(row, col));
  if (stored == nullptr && block != nullptr && block->dense() && block->count() < cell_store::CellBlock::kSparseBelow) {
    return false;
  }

  CellBefore before;
  before.sheet = SheetKey(key);
  before.row = row;
  before.col = col;
  if (stored != nullptr) before.value = *stored;
  if (auto plan = records.recalc_plans.find(key); plan != records.recalc_plans.end()) {
    before.plan = plan->second;
    before.plan_key = SheetKey(key);
    records.recalc_plans.reserve_room(1);
  }
  if (pending != records.pending_recalc.end()) {
    before.pending_key = SheetKey(key);
    records.pending_recalc.reserve_room(1);
  }
  if (auto cursor = wb.append_cursor.find(key); cursor != wb.append_cursor.end()) {
    before.cursor = cursor->second;
    before.cursor_key = SheetKey(key);
    wb.append_cursor.reserve_room(1);
  }
  if (auto changed = records.changed_cells.find(key); changed != records.changed_cells.end()) {
    before.had_changed_entry = true;
    before.had_changed_cell = changed->second.contains(row, col);
  }
  before.recalc_maps_in_step = state_.flags.recalc_maps_in_step;
  before.formulas_changed = state_.flags.formulas_changed;
  before.structure_changed = state_.flags.structure_changed;
  // The block of a stored cell becomes this sheet's own now (the write would copy it anyway), so
  // that putting the old value back allocates nothing.
  if (stored != nullptr) cells.own_block_of(row, col);
  cell_before_ = std::move(before);
  return true;
}

void CellEditRollback::put_cell_back(CellBefore& before) noexcept {
  WorkbookState& wb = state_.workbook;
  FormulaRecords& records = wb.formula;
  const SheetKey& key = before.sheet;
  if (auto sheet = wb.sheets.find(key); sheet != wb.sheets.end()) {
    SheetCells& cells = sheet->second;
    const bool stored_now = cells.contains(before.row, before.col);
    if (before.value) {
      // The block was made this sheet's own before the edit: replacing allocates nothing.
      cells.replace_value(before.row, before.col, std::move(*before.value));
    } else if (stored_now) {
      // The cell is there only if the write went through, which left its block this sheet's own.
      cells.erase(before.row, before.col);
    }
  }
  // Entries go back under keys made before the edit, into room made before it.
  if (before.plan_key && !records.recalc_plans.contains(key)) {
    records.recalc_plans.emplace(std::move(*before.plan_key), std::move(before.plan));
  }
  if (before.pending_key && !records.pending_recalc.contains(key)) {
    records.pending_recalc.emplace(std::move(*before.pending_key), CellSet());
  }
  if (before.cursor_key) {
    if (auto cursor = wb.append_cursor.find(key); cursor != wb.append_cursor.end()) {
      cursor->second = before.cursor;
    } else {
      wb.append_cursor.emplace(std::move(*before.cursor_key), before.cursor);
    }
  }
  if (auto changed = records.changed_cells.find(key); changed != records.changed_cells.end()) {
    if (!before.had_changed_entry) {
      records.changed_cells.erase(changed);
    } else if (!before.had_changed_cell) {
      changed->second.erase(before.row, before.col);
    }
  }
  state_.flags.recalc_maps_in_step = before.recalc_maps_in_step;
  state_.flags.formulas_changed = before.formulas_changed;
  state_.flags.structure_changed = before.structure_changed;
}

void CellEditRollback::commit() noexcept {
  committed_ = true;
  if (sheet_before_) sheet_before_->commit();
  WorkbookState& wb = state_.workbook;
  if (wb.undo_points_taken == undo_points_) wb.redo_stack = std::move(redo_);
  // The point was pushed before the edit, when what the edit replaces was not yet known: the
  // edit's own bytes may now pass the bound, and the oldest points go.
  trim_undo_bytes(wb);
}

CellEditRollback::~CellEditRollback() {
  if (committed_) return;
  WorkbookState& wb = state_.workbook;
  // The edit's own point may have let the oldest go: the stack's length before it, counted now.
  const size_t undo_depth = depth_now(wb, undo_depth_, undo_dropped_);
  EditSnapshot* before = nullptr;
  if (cell_before_) {
    put_cell_back(*cell_before_);
  } else if (sheet_before_) {
    sheet_before_.reset();  // puts the sheet's cells and records back
    state_.flags.recalc_maps_in_step = flags_before_[0];
    state_.flags.formulas_changed = flags_before_[1];
    state_.flags.structure_changed = flags_before_[2];
  } else if (before_) {
    before = &*before_;
  } else if (!history_only_ && wb.undo_points_taken != undo_points_ && wb.undo_stack.size() > undo_depth) {
    before = &wb.undo_stack[undo_depth];
  }
  // With no snapshot the edit failed before its undo point, so before it had changed anything.
  if (before != nullptr) put_back_content(state_, *before);
  if (wb.undo_stack.size() > undo_depth) {
    wb.undo_stack.erase(wb.undo_stack.begin() + static_cast<ptrdiff_t>(undo_depth), wb.undo_stack.end());
  }
  wb.redo_stack = std::move(redo_);
  wb.undo_points_taken = undo_points_;
  state_.flags.occupancy_index_stale = true;
  clear_tile_cache(wb);
}

}  // namespace vorpane
