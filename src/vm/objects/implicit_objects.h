// The objects a macro names without declaring them: Selection and ActiveCell (Range objects that
// Select and Activate move) and the sheets' code names (Sheet1.Range("A1")).
#pragma once

#include "types/flat_map.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "vm/engine/symbols.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;

// A run starts with A1 of the active sheet selected and active, and with the code names of the
// workbook's sheets as they are then.
void reset_run_objects(VmState& state);
// The code names again, after a sheet was added, renamed or deleted during the run. A sheet that
// carries no code name of its own takes the first free "SheetN", in tab order, as Excel names
// the sheets it makes.
void refresh_code_name_objects(VmState& state);
// The implicit objects once a sheet of that key is added and activated: its code name the first
// free "SheetN", its A1 selected. Made before the sheet is added, so that installing them cannot
// fail once the sheet is there.
struct RunObjects {
  FlatMap<std::string, ObjectRef> code_names;
  ObjectRef selection;
  ObjectRef active_cell;
  uint64_t filter = 0;  // RunState::code_name_filter for them
};
RunObjects run_objects_with_added_sheet(VmState& state, const std::string& key);
void install_run_objects(VmState& state, RunObjects objects) noexcept;
// Worksheet.CodeName: the code name the workbook gave the sheet (by key), else the "SheetN" the
// run named it by; empty when it has none.
std::string sheet_code_name(const VmState& state, const std::string& key);
// Selection, ActiveCell or a code name's Worksheet; null for any other name.
const ObjectRef* find_implicit_object(const VmState& state, Symbol name);

// The bit of RunState::code_name_filter for a name's Symbol: one of 64.
[[nodiscard]] constexpr uint64_t implicit_name_bit(Symbol name) noexcept { return uint64_t{1} << (name & 63); }
// False when the name is surely no implicit object, from the filter alone (which is 0, and says
// nothing, before a run has set the objects up).
[[nodiscard]] inline bool may_name_implicit_object(uint64_t filter, Symbol name) noexcept {
  return filter == 0 || (filter & implicit_name_bit(name)) != 0;
}

// Range.Select: the range becomes the selection and its first cell the active cell.
void select_range(VmState& state, const RangeRef& range);
// The active sheet changed from `from` to `to` (by key): the selection left on `from` is kept for
// it, and `to` gets back the one it had, or A1 the first time.
void switch_sheet_selection(VmState& state, const std::string& from, const std::string& to);
// Range.Select (select) or Range.Activate: a range of a sheet that is not active fails (1004).
Result<void> select_or_activate(VmState& state, const RangeRef& range, bool select);
// Range.Activate: within the selection only the active cell moves; elsewhere the range is
// selected as by Select.
void activate_range(VmState& state, const RangeRef& range);

}  // namespace vorpane
