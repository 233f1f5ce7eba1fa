/*
 * Keeps what Selection, ActiveCell and the sheets' code names stand for during a run, and answers
 * lookups of these names. reset_run_objects sets them up and refresh_code_name_objects rebuilds
 * the name table, while an added sheet takes two steps, run_objects_with_added_sheet and then
 * install_run_objects. Each way of replacing the table replaces the 64-bit name filter with it,
 * because find_implicit_object asks the filter first. Selecting and activating change the same two
 * objects that the lookups hand out.
 */
#include "vm/objects/implicit_objects.h"

#include "types/unicode_case.h"
#include "vm/engine/variables.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/workbook_refs.h"
#include "vm/vm_state.h"

#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The top left cell of the first area: B2:D5 gives B2. A range without areas gives A1.
RangeRef first_cell(const RangeRef& range) {
  RangeRef cell{range.sheet, {}};
  const CellRect& r = range.areas.empty() ? CellRect{1, 1, 1, 1} : range.areas.front();
  cell.areas.push_back(CellRect{r.first_row, r.first_col, r.first_row, r.first_col});
  return cell;
}

// Each area of inner has to fit within a single area of outer: A1:C3 contains B2:C3 but not C3:D4,
// which reaches past column C.
bool contains(const RangeRef& outer, const RangeRef& inner) {
  if (outer.sheet != inner.sheet) return false;
  for (const CellRect& in : inner.areas) {
    bool inside = false;
    for (const CellRect& out : outer.areas) {
      inside = inside || (in.first_row >= out.first_row && in.last_row <= out.last_row && in.first_col >= out.first_col &&
                          in.last_col <= out.last_col);
    }
    if (!inside) return false;
  }
  return true;
}

// The names are interned here, so that a name of the code is found by its Symbol alone.
uint64_t code_name_filter(VmState& state, const FlatMap<std::string, ObjectRef>& code_names) {
  SymbolTable& symbols = state.program.symbols;
  // These two names are in every filter built here, so it is never 0, the value that means nothing
  // is set up yet. Symbols equal modulo 64 share a bit, which is why a hit still needs the name
  // itself compared.
  uint64_t filter = implicit_name_bit(symbols.intern("selection")) | implicit_name_bit(symbols.intern("activecell"));
  for (const auto& entry : code_names) filter |= implicit_name_bit(symbols.intern(entry.first));
  return filter;
}

}  // namespace

void reset_run_objects(VmState& state) {
  state.run.sheet_selections.clear();
  RangeRef a1{state.workbook.active_sheet, {CellRect{1, 1, 1, 1}}};
  state.run.selection = a1;
  state.run.active_cell = std::move(a1);
  refresh_code_name_objects(state);
}

void refresh_code_name_objects(VmState& state) {
  const WorkbookState& wb = state.workbook;
  // The old table is moved aside rather than dropped, since previous_name searches it for the name
  // a sheet had.
  FlatMap<std::string, ObjectRef> previous = std::move(state.run.code_name_objects);
  auto& objects = state.run.code_name_objects;
  objects.clear();
  const auto previous_name = [&](const SheetKey& key) -> std::optional<std::string> {
    for (const auto& [name, object] : previous) {
      if (const auto* ws = std::get_if<WorksheetRef>(&object); ws != nullptr && ws->sheet == key) return name;
    }
    return std::nullopt;
  };
  // Sheets without a name wait until the named ones are in the table. If the workbook names the
  // second of three tabs Sheet2 and the others are new, the first becomes sheet1 and the third,
  // finding sheet2 taken, sheet3.
  std::vector<SheetKey> unnamed;
  for (const SheetKey& key : wb.sheet_order) {
    if (auto it = wb.code_names.find(key); it != wb.code_names.end()) {
      objects.insert_or_assign(unicode_to_lower(it->second), ObjectRef(WorksheetRef{key}));
    } else if (auto name = previous_name(key); name && objects.find(*name) == objects.end()) {
      // A sheet keeps the code name it was given when the run met it first.
      objects.insert_or_assign(std::move(*name), ObjectRef(WorksheetRef{key}));
    } else {
      unnamed.push_back(key);
    }
  }
  uint32_t next = 1;
  for (const SheetKey& key : unnamed) {
    std::string name;
    do {
      name = "sheet" + std::to_string(next++);
    } while (objects.find(name) != objects.end());
    objects.insert_or_assign(std::move(name), ObjectRef(WorksheetRef{key}));
  }
  state.run.code_name_filter = code_name_filter(state, objects);
}

// Works on a copy of the table, so the run's own objects stay as they are until
// install_run_objects. With sheet1 and sheet3 taken, the new sheet becomes sheet2.
RunObjects run_objects_with_added_sheet(VmState& state, const std::string& key) {
  RunObjects out{state.run.code_name_objects, RangeRef{key, {CellRect{1, 1, 1, 1}}}, NothingRef{}};
  out.active_cell = out.selection;
  std::string name;
  uint32_t next = 1;
  do {
    name = "sheet" + std::to_string(next++);
  } while (out.code_names.find(name) != out.code_names.end());
  out.code_names.insert_or_assign(std::move(name), ObjectRef(WorksheetRef{key}));
  out.filter = code_name_filter(state, out.code_names);
  return out;
}

void install_run_objects(VmState& state, RunObjects objects) noexcept {
  state.run.code_name_objects = std::move(objects.code_names);
  state.run.code_name_filter = objects.filter;
  state.run.selection = std::move(objects.selection);
  state.run.active_cell = std::move(objects.active_cell);
}

// The pointer leads into the run's own state: one to the selection shows later selections, and one
// to a code name's object does not outlast a rebuild of the table.
const ObjectRef* find_implicit_object(const VmState& state, Symbol name) {
  if (!may_name_implicit_object(state.run.code_name_filter, name)) return nullptr;
  const std::string_view word = symbol_name(state, name);
  if (word == "selection") return std::holds_alternative<NothingRef>(state.run.selection) ? nullptr : &state.run.selection;
  if (word == "activecell") {
    return std::holds_alternative<NothingRef>(state.run.active_cell) ? nullptr : &state.run.active_cell;
  }
  if (state.run.code_name_objects.empty()) return nullptr;
  auto it = state.run.code_name_objects.find(absl::string_view(word.data(), word.size()));
  return it == state.run.code_name_objects.end() ? nullptr : &it->second;
}

std::string sheet_code_name(const VmState& state, const std::string& key) {
  if (auto it = state.workbook.code_names.find(key); it != state.workbook.code_names.end()) return it->second;
  for (const auto& [name, object] : state.run.code_name_objects) {
    const auto* ws = std::get_if<WorksheetRef>(&object);
    if (ws == nullptr || ws->sheet != key) continue;
    // The names the run gave ("sheet2") are shown as Excel writes them.
    if (name.starts_with("sheet")) return "Sheet" + name.substr(5);
    return name;
  }
  return std::string();
}

void select_range(VmState& state, const RangeRef& range) {
  state.run.active_cell = first_cell(range);
  state.run.selection = range;
}

void switch_sheet_selection(VmState& state, const std::string& from, const std::string& to) {
  RunState& run = state.run;
  // Only a range on the sheet being left is remembered, and it is stored before the code below
  // overwrites the selection. Leave Data with B2 selected, and B2 is selected again on the return
  // to Data.
  if (const auto* selected = std::get_if<RangeRef>(&run.selection); selected != nullptr && selected->sheet == from) {
    run.sheet_selections.insert_or_assign(from, std::make_pair(run.selection, run.active_cell));
  }
  if (auto it = run.sheet_selections.find(to); it != run.sheet_selections.end()) {
    run.selection = it->second.first;
    run.active_cell = it->second.second;
    return;
  }
  RangeRef a1{to, {CellRect{1, 1, 1, 1}}};
  run.selection = a1;
  run.active_cell = std::move(a1);
}

// The sheet is checked before anything changes, so a failed call leaves the selection and the
// active cell as they were.
Result<void> select_or_activate(VmState& state, const RangeRef& range, bool select) {
  // Cells of a sheet that is not active cannot be selected (Sheets("Data").Range("B2").Select
  // without Sheets("Data").Activate first): error 1004, as in VBA.
  if (range.sheet != state.workbook.active_sheet) {
    return fail(select ? "Select method of Range class failed" : "Activate method of Range class failed");
  }
  if (select) {
    select_range(state, range);
  } else {
    activate_range(state, range);
  }
  return {};
}

// With A1:C3 selected, activating B2 keeps the selection and moves the active cell to B2;
// activating E5 makes E5 both.
void activate_range(VmState& state, const RangeRef& range) {
  const auto* selected = std::get_if<RangeRef>(&state.run.selection);
  if (selected != nullptr && contains(*selected, range)) {
    state.run.active_cell = first_cell(range);
    return;
  }
  select_range(state, range);
}

}  // namespace vorpane
