// The cells a frame (frame_run.h) reads and writes: which sheet a sheet-qualified cell lies on,
// and the record of the writes that lets a frame that gives up leave the cells as the general
// road, running the call again from its start, expects to find them.
//
// Where the writes take undo points, the first holds the cells as they were, which go back
// (give_back; the undo history's byte bound lets no point go meanwhile): such a run may read and
// write cells in any order. Where they take none (no history kept, a transaction open, a full undo
// stack) the writes stay, which is the general road's own outcome as long as the run read no cell:
// nothing the frame computed then depended on a cell, so the general road computes the same values
// and writes them into the same cells again, which changes nothing, before it goes past where the
// frame gave up. So such a run writes no cell once it read one (it gives up before the write), and
// reads none once it wrote one. A write that gives the cell a format (a date's) is one the undo
// point does not take back, as it holds no formats: the general road's run finds the format there
// and leaves it, as its own write would have made it, but a read of the cell before that write
// would show its value through the format. So such a write follows the second rule whatever the
// history.
#pragma once

#include "types/value.h"
#include "vm/procedures/frame_code.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/edit_history.h"

namespace vorpane {

class FrameCellEdits {
 public:
  explicit FrameCellEdits(VmState& state) noexcept : state_(state) {}
  // A run left by an exception (memory running out) gives the undo history its byte bound back.
  ~FrameCellEdits() {
    if (written_) state_.workbook.undo_byte_limit = mark_.byte_limit;
  }
  FrameCellEdits(const FrameCellEdits&) = delete;
  FrameCellEdits& operator=(const FrameCellEdits&) = delete;

  // Before a read of a cell: false (the frame gives up before the read) once the run wrote cells it
  // cannot take back exactly, or a format; the general road's run, writing the same cells again
  // first, reads what it would have read.
  [[nodiscard]] bool may_read() noexcept {
    if (written_ && (!exact_ || formats_)) return false;
    read_ = true;
    return true;
  }
  // Before a write (`format`: the entry gives its cell a format): false (the frame gives up before
  // the write) where the rules above forbid it; else the write is recorded, the first one marking
  // where the undo history stood.
  [[nodiscard]] bool may_write(bool format) {
    if (read_ && (format || !(written_ ? exact_ : edits_take_undo_points(state_)))) return false;
    if (!written_) {
      exact_ = edits_take_undo_points(state_);
      mark_ = begin_edits_to_take_back(state_);
      written_ = true;
    }
    formats_ = formats_ || format;
    return true;
  }
  // After the frame gave up: the cells it wrote, taken back where the undo history holds them as
  // they were.
  void give_back() {
    if (written_) take_back_edits_since(state_, mark_);
    written_ = false;
  }
  // After the frame ran to its end: the cells it wrote are kept.
  void keep() {
    if (written_) keep_edits_since(state_, mark_);
    written_ = false;
  }

 private:
  VmState& state_;
  UndoMark mark_;         // where the undo history stood at the first write
  bool read_ = false;     // the run read a cell
  bool written_ = false;  // the run wrote one
  bool exact_ = false;    // its writes take undo points, the first holding the cells as they were
  bool formats_ = false;  // a write gave its cell a format
};

// The key of the sheet a sheet-qualified cell lies on (FrameSheet), resolved as resolve_cells_head
// resolves it where it names a sheet; `name` is what a Named sheet's expression gave. Null, for the
// frame to give up, where it names none the frame holds: no Worksheet in the variable or the With
// block (a Range's cells count from the Range; Nothing, another object or none is the general
// road's failure), a caller's variable of the name in a procedure's frame, a class's field, or a
// sheet that does not exist. The key lives in the workbook's sheets, which nothing a frame does
// adds or removes.
[[nodiscard]] const SheetKey* frame_sheet_key(const VmState& state, const FrameSheet& sheet, const Value* name);

}  // namespace vorpane
