// Undo, redo and edit transactions over whole snapshots of the workbook's cell content.
//
// A snapshot holds the active sheet, the cells of every sheet, the append cursors, the five
// formula-side records, three flags and the byte count of the sheets deleted before it. Taking one
// is O(number of sheets): the cell storage and the records are copy-on-write, so a snapshot shares
// them with the state and an edit after it copies only the 32x32 blocks it touches. A stored
// snapshot never changes.
//
// The undo stack keeps at most 128 points, and the oldest go once the points keep more than
// kUndoByteLimit (256 MiB) of cell storage alone. What a point keeps alone is the storage that the
// content after it stopped sharing with it: each sheet counts the bytes of the blocks an edit copied
// or removed while another holder still had them (SheetCells::unshared_bytes; a deleted sheet's
// blocks all count so, WorkbookState::deleted_sheets_unshared_bytes), so the bytes the points hold
// together are the live count less the oldest point's, found in O(sheets). The bound is checked
// when a point is pushed and again when the edit after it completes, so it holds after every edit,
// not only before the next.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"
#include "workbook/workbook_rollback.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

inline constexpr size_t kUndoLimit = 128;
inline constexpr char kMsgTransactionActive[] = "an edit transaction is already active";

// What a structural or layout edit's undo point holds beside the cells: the sheet list and the
// sheets' identities, the defined names, every per-sheet record (merges, hidden lines, sizes,
// styles and formats, tables, validations, filters, comments) and the flags that tell the save
// what changed. `records` holds only those fields.
struct LayoutSnapshot {
  WorkbookState records;
  bool structure_changed = false;
  bool sheet_renamed = false;
  bool sheet_order_changed = false;
  // Set when the edit renamed a sheet: its key here and the key it got.
  std::optional<std::pair<SheetKey, SheetKey>> rename;
  // Set when the edit made a sheet (a copy) or deleted one: its key. Restoring the point taken
  // before a copy takes the sheet away; the point an undo of it leaves for the redo
  // (`makes_sheet_again`) holds the sheet and makes it again. A delete is the same the other way
  // round: its own point makes the sheet again, at its place in the order, and the point its undo
  // leaves takes it away.
  std::optional<SheetKey> made_sheet;
  bool makes_sheet_again = false;
  // A committed transaction's point, and the point its undo leaves for the redo: restoring puts the
  // sheet list back exactly as held, every sheet deleted since made again with its cells and every
  // sheet made since taken away, as an abort does (a transaction may delete and make several).
  bool whole_sheet_list = false;
};

// `with_layout`: the sheet list, names and per-sheet records too (a structural edit's undo point,
// a transaction's start). Copying those costs what the records hold, about what an edit that moves
// them costs; the cells stay shared.
EditSnapshot capture_edit_snapshot(const VmState& state, bool with_layout = false);
// Puts the snapshot's content back, marks the occupancy indexes stale and gives the state a new,
// empty tile cache and clock. Sheets are not added or removed by a restore: cells of a sheet that
// no longer exists are dropped, and a sheet the snapshot does not know is left empty. A snapshot
// with a layout puts the sheet order, names and per-sheet records back as well, and a renamed
// sheet gets its old name; sheets added since keep theirs, sheets deleted since stay deleted, but
// for the sheet the snapshot's own edit made or deleted (LayoutSnapshot::made_sheet), which goes
// or comes back.
// All or nothing when memory runs out (only the tile cache may have been emptied).
// `whole_sheet_list` (an aborted transaction's start): the sheet list is put back as the snapshot
// holds it instead, every sheet deleted since made again with its cells and records and every sheet
// made since taken away.
void restore_edit_snapshot(VmState& state, EditSnapshot snapshot, bool whole_sheet_list = false);

// The undo point of an explicit cell edit; does nothing while a transaction is open or in a state
// that keeps no undo history. A push lets the oldest points go while the others keep more than
// the state's undo_byte_limit alone; the newest point always stays.
void push_undo_snapshot(VmState& state);
// The bytes of cell storage the undo points keep alone (see above); the newest point counts what
// the edits since it replaced.
[[nodiscard]] uint64_t undo_history_bytes(const VmState& state);
// Cell edits that may be taken back (a frame's writes, which the general road makes again when
// the frame gives up): the undo history's length and counts when they begin, and its byte bound,
// which lets no point go until they are kept or taken back, so that the first point they take
// still holds the content as it was before them.
struct UndoMark {
  size_t depth = 0;
  uint64_t taken = 0;
  uint64_t byte_limit = 0;
};
[[nodiscard]] UndoMark begin_edits_to_take_back(VmState& state);
// Whether the next cell edit takes an undo point (a history kept, no transaction open, room on the
// stack): edits begun then can be taken back exactly.
[[nodiscard]] bool edits_take_undo_points(const VmState& state);
// The edits are kept: the byte bound comes back, and lets the oldest points go as it would have
// after each of them.
void keep_edits_since(VmState& state, const UndoMark& mark);
// The edits are taken back: where they took an undo point, the cell content goes back to what the
// first of them holds (as it was before the edits); the points taken since go, counted as never
// taken, and the byte bound comes back. Where they took none, the content stays as the edits left
// it. The redo history they cleared stays cleared.
void take_back_edits_since(VmState& state, const UndoMark& mark);
bool undo_edit(VmState& state);
bool redo_edit(VmState& state);
[[nodiscard]] inline bool can_undo(const VmState& state) { return !state.workbook.undo_stack.empty(); }
[[nodiscard]] inline bool can_redo(const VmState& state) { return !state.workbook.redo_stack.empty(); }

// Fails with "an edit transaction is already active" while one is open (raised as RuntimeError).
Result<void> begin_transaction(VmState& state);
// False when no transaction was open. Its point puts the whole workbook back as it was at the
// start, the sheet list included (LayoutSnapshot::whole_sheet_list).
bool commit_transaction(VmState& state);
// Puts the workbook back as it was at the transaction's start: cells, formulas, names, records and
// the sheet list, sheets deleted inside it coming back and sheets made inside it going.
bool abort_transaction(VmState& state);

// f(snapshot) for the snapshots a rename moves to the sheet's new key: those restored while the
// sheet still has it. A snapshot with a layout (a structural edit's undo point, an open
// transaction's start) brings the old name back itself, and the undo points older than it are
// restored only after it: only the cells-only points newer than the newest such one follow the
// rename, and the cells-only redo points.
template <class F>
void for_each_snapshot_following_renames(WorkbookState& wb, F&& f) {
  if (!wb.open_transaction || !wb.open_transaction->snapshot.layout) {
    for (auto it = wb.undo_stack.rbegin(); it != wb.undo_stack.rend() && !it->layout; ++it) f(*it);
  }
  for (EditSnapshot& s : wb.redo_stack) {
    if (!s.layout) f(s);
  }
}

// Moves the cells of a renamed sheet in the stored snapshots that follow renames to the sheet's
// new key, so that undo after a rename brings the content back under the sheet's present name.
void rename_sheet_in_edit_history(VmState& state, std::string_view old_key, std::string_view new_key);

// The undo point of one structural or layout edit, taken as the guard is made: the cells with the
// layout (capture_edit_snapshot). settle(true) keeps it; settle(false), or leaving without settling,
// drops it again and puts the redo history back. Cell writes inside the edit take no point of
// their own, so one undo reverts the whole edit. Inside a transaction, or inside another such
// edit, it does nothing.
class LayoutUndoPoint {
 public:
  explicit LayoutUndoPoint(VmState& state);
  LayoutUndoPoint(const LayoutUndoPoint&) = delete;
  LayoutUndoPoint& operator=(const LayoutUndoPoint&) = delete;
  ~LayoutUndoPoint() { settle(false); }
  void settle(bool kept) noexcept;
  // Whether the edit's point is on the undo stack: the older points are then reached only through
  // it (a deleted sheet's cells may stay in them, as the point brings the sheet back first).
  [[nodiscard]] bool holds_point() const;
  // For a delete of the sheet keyed `key`, called before it changes anything: restoring the point
  // makes the sheet again, with its cells, at its place in the order. False (nothing noted) where
  // the point is not held; then no undo brings the sheet back.
  bool makes_deleted_sheet_again(std::string_view key);

 private:
  VmState& state_;
  bool active_ = false;
  size_t depth_ = 0;
  uint64_t points_ = 0;
  uint64_t dropped_ = 0;
  std::vector<EditSnapshot> redo_;
};

// Removes a deleted sheet's entries from every stored snapshot: for a delete that took no undo
// point of its own (inside another edit's point, or in a state keeping no history), after which no
// undo brings the sheet back. Inside a transaction the entries stay (an abort, or the undo of the
// committed transaction, brings the sheet back).
void delete_sheet_in_edit_history(VmState& state, std::string_view key);

// Lets every undo and redo point go (not an open transaction's start).
void forget_edit_history(VmState& state) noexcept;

// Counts the cells of a sheet the workbook no longer holds as what the undo points keep alone
// (consumes them): the storage they shared with a point, which only that point holds now.
void release_deleted_sheet_cells(VmState& state, SheetCells cells);

// Makes a cell edit all-or-nothing: when the edit leaves by an exception (memory running out
// halfway through its steps) before commit(), the cell content, the formula records, the append
// cursors, the active sheet, the undo and redo history and the flags an edit sets are put back as
// they were when the guard was made (less the oldest undo points the edit's own point let go), and
// the tile cache is emptied. The putting back only moves what the guard holds, so it cannot fail
// itself. For edits that leave the sheet list alone.
class CellEditRollback {
 public:
  explicit CellEditRollback(VmState& state);
  // For the write of one value (no formula) into a cell of the active sheet. Where the guard would
  // otherwise copy the workbook, it keeps only what such a write can change -- the cell, the
  // sheet's recalculation plan, pending set, append cursor and changed-cell entry, the flags --
  // with the room to put them back made up front. A cell holding a formula, anchoring a spill or
  // with pending recalculation work still takes the copy.
  CellEditRollback(VmState& state, uint32_t row, uint32_t col);
  // For an edit that writes into the sheet with this key only: where the guard would otherwise copy
  // the workbook, it keeps only that sheet's cells and formula records.
  CellEditRollback(VmState& state, std::string_view sheet_key);
  // The same for a cell of the sheet with this key.
  CellEditRollback(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col);
  // For an edit that puts the cells and records back itself when it fails: the guard keeps no
  // content, and a failure puts back the undo and redo history only (and empties the tile cache).
  struct HistoryOnly {};
  CellEditRollback(VmState& state, HistoryOnly);
  CellEditRollback(const CellEditRollback&) = delete;
  CellEditRollback& operator=(const CellEditRollback&) = delete;
  ~CellEditRollback();
  // The edit went through (or failed with a message before changing anything it could not keep).
  void commit() noexcept;

 private:
  // What a single-cell value write changes, as it was before.
  struct CellBefore {
    SheetKey sheet;
    uint32_t row = 0;
    uint32_t col = 0;
    std::optional<Value> value;  // the stored value; nothing when no cell was stored
    std::optional<SheetKey> plan_key;     // set when the sheet had a plan (its key, made up front)
    RecalcPlanPtr plan;
    std::optional<SheetKey> pending_key;  // set when the sheet had an (empty) pending set
    std::optional<SheetKey> cursor_key;   // set when the sheet had an append cursor
    uint32_t cursor = 0;
    bool had_changed_entry = false;
    bool had_changed_cell = false;
    bool recalc_maps_in_step = false;
    bool formulas_changed = false;
    bool structure_changed = false;
  };
  bool keep_cell_before(std::string_view sheet_key, uint32_t row, uint32_t col);
  void put_cell_back(CellBefore& before) noexcept;
  void start();

  VmState& state_;
  std::optional<EditSnapshot> before_;  // only where the edit's own undo point is not kept
  std::optional<WorkbookRollback> sheet_before_;  // the same for an edit of one sheet
  bool flags_before_[3] = {};  // recalc_maps_in_step, formulas_changed, structure_changed
  std::optional<CellBefore> cell_before_;
  std::vector<EditSnapshot> redo_;
  size_t undo_depth_;
  uint64_t undo_points_;
  uint64_t undo_dropped_;
  bool history_only_ = false;
  bool committed_ = false;
};

// A WorkbookRollback (see there for the parts it keeps) for an edit that also sets state flags: a
// failed edit puts the flags back too and leaves the occupancy index to be rebuilt.
class EditRollback {
 public:
  EditRollback(VmState& state, std::string_view sheet_key, unsigned parts,
               std::initializer_list<const void*> only = {})
      : state_(state), flags_(state.flags), workbook_(state.workbook, sheet_key, parts, only) {}
  EditRollback(const EditRollback&) = delete;
  EditRollback& operator=(const EditRollback&) = delete;
  ~EditRollback() {
    if (committed_) return;
    state_.flags = flags_;
    state_.flags.occupancy_index_stale = true;
  }
  void commit() noexcept {
    committed_ = true;
    workbook_.commit();
  }
  // Commits when the result holds a value; returns it.
  template <class R>
  R settle(R result) {
    if (result) commit();
    return result;
  }

 private:
  VmState& state_;
  StateFlags flags_;
  WorkbookRollback workbook_;
  bool committed_ = false;
};

}  // namespace vorpane
