// WorkbookRollback: an edit of the workbook that is all or nothing when memory runs out halfway.
//
// The guard keeps what the edit may change before it starts; when the edit leaves without
// commit() (an exception, or a failure its caller reports after changes were made) the kept parts
// are moved back, which allocates nothing, and the tile cache is emptied, since its tiles may hold
// what the edit wrote. What it keeps, by part:
//   Cells         every sheet's cells, the formula records and the append cursors: copy-on-write,
//                 so O(number of sheets) to keep; the edit then copies each cell block it touches
//   Names         the workbook, sheet and macro-defined names: a copy of their texts
//   SheetRecords  the edited sheet's entry of every per-sheet record map (styles, formats, merges,
//                 tables, validations, filters, sizes...) and of the two change sets: a copy of
//                 that one sheet's records, or only of the maps named in `only`
//   SheetCells    the edited sheet's cells, append cursor and formula records only: for an edit
//                 that writes into one sheet, O(1) to keep where Cells is O(number of sheets)
// The sheet list, identities, names of sheets and the undo history are not kept: an edit under
// this guard leaves them alone.
#pragma once

#include "workbook/workbook_state.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace vorpane {

enum KeepPart : unsigned {
  kKeepCells = 1u << 0,
  kKeepNames = 1u << 1,
  kKeepSheetRecords = 1u << 2,
  kKeepSheetCells = 1u << 3,
};

class WorkbookRollback {
 public:
  // `only`: the addresses of the per-sheet record maps of `wb` to keep; empty keeps all of them.
  WorkbookRollback(WorkbookState& wb, std::string_view sheet_key, unsigned parts,
                   std::initializer_list<const void*> only = {});
  WorkbookRollback(const WorkbookRollback&) = delete;
  WorkbookRollback& operator=(const WorkbookRollback&) = delete;
  ~WorkbookRollback();

  // The edit went through: the kept parts are let go.
  void commit() noexcept { committed_ = true; }
  // Commits when the edit's result holds a value, so that a failure reported after changes were
  // made puts them back too; returns the result.
  template <class R>
  R settle(R result) noexcept(std::is_nothrow_move_constructible_v<R>) {
    if (result) commit();
    return result;
  }

 private:
  void put_back() noexcept;

  WorkbookState& wb_;
  unsigned parts_;
  bool committed_ = false;
  SheetKey key_;
  // The kept parts, in a state of their own: only the fields of the kept parts are filled.
  std::optional<WorkbookState> kept_;
  std::vector<bool> record_kept_;  // per record map (kSheetRecordMaps order): kept or left alone
};

}  // namespace vorpane
