/*
 * Gives Python access to the workbook's sheets: recalculating them, reading their cells and names,
 * and adding, copying, moving, renaming and deleting tabs. Readers take the shared borrow, and
 * methods that change the workbook take the exclusive one. The workbook operations report an error
 * as a value instead of raising, and the functions here turn it into a Python exception. Sheets
 * are stored under a lower-cased key, while the name shown on the tab is kept beside it, so
 * methods differ in which of the two they return.
 */
#include "python/vm_sheet_methods.h"

#include "python/bounded_work.h"
#include "python/formula_warning.h"
#include "python/interrupt_scope.h"
#include "python/py_build.h"
#include "python/released_interpreter.h"
#include "python/value_convert.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "python/run_core.h"
#include "vm/engine/flow_messages.h"
#include "vm/workbook_ops/defined_names.h"
#include "types/work_meter.h"
#include "writer/defined_names_chunk.h"
#include "writer/source_fragments.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include "vm/workbook_ops/memory_recovery.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "workbook/sheet_registry.h"

#include <array>

namespace vorpane::py {
namespace {

// --- recalculate() ---------------------------------------------------------------------------------

// With the interpreter released: other threads go on (and may cancel it) while it works.
PyObject* recalculate(VmFields& vm, const MethodArgs&) {
  // A Ctrl-C that is already waiting ends the call here, before any formula is evaluated.
  if (!InterruptScope::no_pending_interrupt()) return nullptr;
  // The scope works on the Vm's own handle, where a save works on a copy: the exclusive borrow
  // means that no other reader shares the state. It must come before the limits below, which take
  // the raw flag pointer out of the handle, since the scope may put a flag of its own there.
  InterruptScope interrupt(vm.state.run.cancellation);
  // The flag is also looked at inside long evaluations (a large MMULT), through the work meter.
  const WorkLimits limits{std::nullopt, vm.state.run.cancellation.get(), kMsgRecalcCanceled, kMsgRecalcCanceled};
  // The interpreter is released for the whole lambda, so nothing inside may touch a Python object.
  // The meter is created within it and therefore covers the recalculation and nothing after it.
  if (auto ok = without_interpreter([&] {
        const ScopedWorkLimits meter(limits);
        return recalculate_or_leave_pending(vm.state);
      });
      !ok) {
    // An interrupt stops the work through the same flag as a cancellation, so both arrive here as
    // an error. Asking for the interrupt first lets Ctrl-C raise its own exception; otherwise the
    // engine's message becomes a RuntimeError.
    if (interrupt.raise_if_interrupted()) return nullptr;
    return raise_failure(PyExc_RuntimeError, ok.error());
  }
  // Reached only after a recalculation that succeeded. Python's warning filters can turn the
  // warning into an exception, and then the method raises although the evaluation itself went
  // through.
  if (!warn_unsupported_formulas(unreadable_formula_summary(vm.state.workbook))) return nullptr;
  return none();
}
constexpr VmMethod kRecalculate{"recalculate",
                                "recalculate($self)\n--\n\n"
                                "Re-evaluate every stored formula of every sheet in dependency order.\n\n"
                                "A problem inside one formula is an error value in its cell, as Excel shows it\n"
                                "(#VALUE! for a text where a number is wanted or a range where one value is,\n"
                                "#NUM!, #DIV/0!, #N/A as the function gives them, #NAME? for an unknown name or\n"
                                "a stored formula that cannot be read), and every other formula is evaluated.\n"
                                "When the workbook holds formulas outside the formula language (the ^ and %\n"
                                "operators, whole-column references, array constants, ...), they are left at\n"
                                "#NAME? and one UnsupportedFormulaWarning counts them and names the first cells.\n"
                                "RuntimeError is raised only when the work itself is stopped: cancellation, a\n"
                                "budget, the stack, or a size limit of evaluation (the message says which).\n"
                                "Then the formulas it gave a single value keep it, those it did not reach\n"
                                "or gave an array it did not spill keep their values from before (the\n"
                                "arrays are let go), and the next recalculation evaluates every formula.\n\n"
                                "A circular reference does not fail it: each formula on the cycle (one that\n"
                                "reads itself, directly or through others) is not evaluated but holds 0 after\n"
                                "every recalculation, as Excel shows after its warning, and formulas that read\n"
                                "the cycle use that 0. snapshot(include_dependencies=True) reports the cycle:\n"
                                "'has_formula_cycle' is True and 'dependency_diagnostics' holds an entry of kind\n"
                                "'cycle' for each formula on the cycle, naming its sheet and address.\n\n"
                                "A formula whose value is an array (=SEQUENCE(3), =SORT(A1:A9), =B1:B3*2)\n"
                                "spills as Excel 365 shows it: its cell holds the first value and the cells\n"
                                "below and to the right the rest, in the array's rows and columns. Those cells\n"
                                "are plain values to every reader (get_range shows the shape) and follow the\n"
                                "formula: a spill that grows, shrinks or moves clears what it left. When a cell\n"
                                "it needs holds something, or it would leave the sheet, the formula shows\n"
                                "#SPILL! and spills once the way is free; an array of no elements (FILTER with\n"
                                "no match) is #CALC!. A formula loaded from a file without Excel 365's\n"
                                "dynamic-array flag keeps the first value and never spills over the cells\n"
                                "below it, as the program that wrote it showed it, until it is entered again;\n"
                                "an array formula over a fixed block fills that block (#N/A where the array\n"
                                "is smaller). save_workbook keeps each kind as it is.",
                                Borrow::Exclusive, {}, recalculate};

// --- get_sheet(name) -----------------------------------------------------------------------------

constexpr MethodParam kNameParam[] = {{"name", ArgKind::Text}};
PyObject* get_sheet(VmFields& vm, const MethodArgs& a) {
  // The pointer leads into the workbook itself and not to a copy; the shared borrow keeps writers
  // from removing the sheet while the dict is built.
  const SheetCells* cells = find_sheet_cells(vm.state.workbook, a.text(0));
  // A sheet that is not there is no empty sheet: KeyError, as a dict says of a missing key.
  if (cells == nullptr) return raise_failure(PyExc_KeyError, msg_sheet_not_found(a.text(0)));
  // The date system is passed along because one serial number means different days in the two
  // systems: 1 January 1904 is serial 1462 in the 1900 system and serial 0 in the 1904 system.
  return sheet_cells_dict(*cells, SheetDateFormats(vm.state.workbook, sheet_key_of(a.text(0)),
                                                   vm.state.flags.workbook_date1904, cells->size()));
}
constexpr VmMethod kGetSheet{"get_sheet",
                             "get_sheet($self, name)\n--\n\n"
                             "The cells of a sheet as {(row, col): value}; KeyError when no sheet has the name.",
                             Borrow::Shared, kNameParam, get_sheet};

// --- set_sheet(name, index=None) -------------------------------------------------------------------

constexpr MethodParam kSetSheetParams[] = {{"name", ArgKind::Text}, {"index", ArgKind::U64, ArgDefault::none()}};
PyObject* set_sheet(VmFields& vm, const MethodArgs& a) {
  std::optional<size_t> position;
  // Clamping keeps a huge index huge where size_t has 32 bits: a plain cast would turn 4294967296
  // into 0, the first tab. Without an index the position stays empty, which is different from 0.
  if (a.given(1)) position = static_cast<size_t>(std::min<uint64_t>(a.u64(1), SIZE_MAX));
  // The key is built before the sheet is added, so that nothing can fail between the two steps.
  SheetKey key = sheet_key_of(a.text(0));
  // Only a new name is checked, so naming a sheet that exists goes straight on to activating it.
  // The check precedes both changes below, so a refused name adds no tab and leaves the active
  // sheet as it was.
  if (!vm.state.workbook.sheets.contains(key)) {
    if (auto ok = check_sheet_name(vm.state.workbook, a.text(0)); !ok) return raise_failure(PyExc_ValueError, ok.error());
  }
  add_sheet(vm.state.workbook, a.text(0), position);
  // The key is moved away here, so it must not be read after this line.
  activate_sheet_key(vm.state, std::move(key));
  return none();
}
constexpr VmMethod kSetSheet{"set_sheet",
                             "set_sheet($self, name, index=None)\n--\n\n"
                             "Create the sheet when it does not exist (at tab position index), and make it "
                             "the active sheet.",
                             Borrow::Exclusive, kSetSheetParams, set_sheet};

// --- sheet_names() / active_sheet() ----------------------------------------------------------------

PyObject* sheet_names(VmFields& vm, const MethodArgs&) {
  // The lambda below refers to this local list by reference, which works because list_of has
  // finished with it before the function returns.
  const auto keys = sorted_sheet_keys(vm.state.workbook);
  return list_of(keys.size(), [&](size_t i) { return new_str(keys[i]); });
}
constexpr VmMethod kSheetNames{"sheet_names",
                               "sheet_names($self)\n--\n\n"
                               "The sheet keys (lower-cased names), sorted.",
                               Borrow::Shared, {}, sheet_names};

// The keys are what callers pass and compare; these are what the workbook shows on its tabs and a
// save writes, so a program can list its sheets as a person sees them.
PyObject* sheet_display_names(VmFields& vm, const MethodArgs&) {
  const WorkbookState& wb = vm.state.workbook;
  // Element i of the result belongs to tab i. With the tabs Data and then Annual this gives
  // ['Data', 'Annual'], whereas sheet_names gives ['annual', 'data'], so the two lists cannot be
  // paired by index.
  return list_of(wb.sheet_order.size(), [&](size_t i) { return new_str(sheet_display_name(wb, wb.sheet_order[i])); });
}
constexpr VmMethod kSheetDisplayNames{"sheet_display_names",
                                      "sheet_display_names($self)\n--\n\n"
                                      "The sheets' names as the workbook shows and saves them, with their "
                                      "letter case, in tab order. Every method that takes a sheet name "
                                      "takes these as well as the keys of sheet_names().",
                                      Borrow::Shared, {}, sheet_display_names};

// The result compares equal to an entry of sheet_names, not to one of sheet_display_names when the
// tab's name has capitals.
PyObject* active_sheet(VmFields& vm, const MethodArgs&) { return new_str(vm.state.workbook.active_sheet); }
constexpr VmMethod kActiveSheet{"active_sheet",
                                "active_sheet($self)\n--\n\n"
                                "The key (lower-cased name) of the active sheet.",
                                Borrow::Shared, {}, active_sheet};

// --- sheet_state(name) / sheet_id(name) / sheet_name_for_id(sheet_id) ------------------------------

PyObject* sheet_state(VmFields& vm, const MethodArgs& a) {
  auto state = sheet_visibility(vm.state.workbook, a.text(0));
  // A failed lookup is a ValueError here and in the two id methods, but a KeyError in get_sheet; a
  // handler for one does not catch the other.
  if (!state) return raise_failure(PyExc_ValueError, state.error());
  return new_str(sheet_state_text(*state));
}
constexpr VmMethod kSheetState{"sheet_state",
                               "sheet_state($self, name)\n--\n\n"
                               "\"visible\", \"hidden\" or \"veryHidden\".",
                               Borrow::Shared, kNameParam, sheet_state};

PyObject* sheet_id(VmFields& vm, const MethodArgs& a) {
  // There are two levels: the outer result fails when the lookup does, and the value inside may
  // itself be empty, which becomes None. A sheet without a source id is thus no error.
  auto id = sheet_id_of(vm.state.workbook, a.text(0));
  if (!id) return raise_failure(PyExc_ValueError, id.error());
  return opt_str(*id);
}
constexpr VmMethod kSheetId{"sheet_id",
                            "sheet_id($self, name)\n--\n\n"
                            "The sheetId the source file gave the sheet, or None.",
                            Borrow::Shared, kNameParam, sheet_id};

constexpr MethodParam kSheetIdParam[] = {{"sheet_id", ArgKind::Text}};
PyObject* sheet_name_for_id(VmFields& vm, const MethodArgs& a) {
  // The id is taken as text, the form in which sheet_id returns it, so that result can be passed
  // in unchanged. What comes back is the key and not the name on the tab.
  auto key = find_sheet_key_by_sheet_id(vm.state.workbook, a.text(0));
  if (!key) return raise_failure(PyExc_ValueError, key.error());
  return new_str(*key);
}
constexpr VmMethod kSheetNameForId{"sheet_name_for_id",
                                   "sheet_name_for_id($self, sheet_id)\n--\n\n"
                                   "The key (lower-cased name) of the one sheet with this source sheetId.",
                                   Borrow::Shared, kSheetIdParam, sheet_name_for_id};

// --- copy_sheet / move_sheet / rename_sheet / delete_sheet ----------------------------------------

constexpr MethodParam kCopyParams[] = {{"source_name", ArgKind::Text}, {"new_name", ArgKind::Text}};
// A copy of a loaded sheet goes without the drawings, controls and embedded objects of the
// original's part: said as a warning, so that the loss is never silent.
bool warn_uncopied_objects(const WorkbookState& wb, std::string_view source_name, std::string_view new_name) {
  // The record is looked up under the new name, so this function is of use only after the copy was
  // made. No record means there is nothing to compare with, and true lets the caller go on.
  const auto origin = wb.copy_origins.find(sheet_key_of(new_name));
  if (origin == wb.copy_origins.end()) return true;
  const auto text = wb.source_worksheets_without_rows.find(origin->second.part_path);
  // An entry can be present and still hold a null pointer, so both are tested before the text is
  // read.
  if (text == wb.source_worksheets_without_rows.end() || !text->second) return true;
  const std::vector<std::string> objects = uncopied_sheet_objects(*text->second);
  if (objects.empty()) return true;
  const std::string message = fmt::format(
      "copy_sheet: '{}' has none of the drawings, controls and embedded objects of '{}' ({}): a copy takes its "
      "cells and their records, and a save writes it without them",
      new_name, source_name, fmt::join(objects, ", "));
  // PyErr_WarnEx returns nonzero when a warning filter makes the warning an error; the exception
  // is then set and false tells the caller to return nullptr. Stack level 1 attributes the warning
  // to the Python line that called copy_sheet.
  return PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) == 0;
}

PyObject* copy_sheet_method(VmFields& vm, const MethodArgs& a) {
  // A failed copy leaves at once, with its message as a ValueError, so the warning below is
  // considered only for a copy that exists.
  if (auto ok = copy_sheet(vm.state, a.text(0), a.text(1)); !ok) return none_or_value_error(ok);
  if (!warn_uncopied_objects(vm.state.workbook, a.text(0), a.text(1))) return nullptr;
  Py_RETURN_NONE;
}
constexpr VmMethod kCopySheet{"copy_sheet",
                              "copy_sheet($self, source_name, new_name)\n--\n\n"
                              "Append a copy of a sheet under a new name; the active sheet stays.",
                              Borrow::Exclusive, kCopyParams, copy_sheet_method, true};

constexpr MethodParam kMoveSheetParams[] = {{"name", ArgKind::Text}, {"new_index", ArgKind::U64}};
PyObject* move_sheet_method(VmFields& vm, const MethodArgs& a) {
  // The index goes on in its full 64 bits, without the narrowing that set_sheet does. With three
  // tabs, 0 puts the sheet first, and both 2 and 9 put it last.
  return none_or_value_error(move_sheet(vm.state, a.text(0), a.u64(1)));
}
constexpr VmMethod kMoveSheet{"move_sheet",
                              "move_sheet($self, name, new_index)\n--\n\n"
                              "Move a sheet to a 0-based tab position; past the end places it last.",
                              Borrow::Exclusive, kMoveSheetParams, move_sheet_method, true};

constexpr MethodParam kRenameParams[] = {{"old_name", ArgKind::Text}, {"new_name", ArgKind::Text}};
PyObject* rename_sheet_method(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(rename_sheet(vm.state, a.text(0), a.text(1)));
}
constexpr VmMethod kRenameSheet{"rename_sheet",
                                "rename_sheet($self, old_name, new_name)\n--\n\n"
                                "Rename a sheet; formulas naming it follow.",
                                Borrow::Exclusive, kRenameParams, rename_sheet_method, true};

PyObject* delete_sheet_method(VmFields& vm, const MethodArgs& a) {
  // The operation itself refuses to delete the last visible sheet, and that refusal reaches Python
  // as a ValueError like other failures of the edit.
  return none_or_value_error(delete_sheet_checked(vm.state, a.text(0)));
}
constexpr VmMethod kDeleteSheet{"delete_sheet",
                                "delete_sheet($self, name)\n--\n\n"
                                "Delete a sheet; references to it in formulas and defined names become #REF!.\n"
                                "Deleting the active sheet makes the next visible sheet in tab order active (the\n"
                                "one before it when it was the last); the last visible sheet cannot be deleted.\n"
                                "undo() brings the sheet back at its place, with the references to it.",
                                Borrow::Exclusive, kNameParam, delete_sheet_method};

// --- set_sheet_named_range(sheet, name, address) ----------------------------------------------------

constexpr MethodParam kNamedRangeParams[] = {
    {"sheet", ArgKind::Text}, {"name", ArgKind::Text}, {"address", ArgKind::Text}};
PyObject* set_named_range(VmFields& vm, const MethodArgs& a) {
  // The order is sheet, name, address, and all three are plain text, so the compiler would not
  // notice two of them swapped.
  if (auto ok = set_sheet_named_range(vm.state, a.text(0), a.text(1), a.text(2)); !ok) {
    return raise_failure(PyExc_ValueError, ok.error());
  }
  return none();
}
constexpr VmMethod kSetSheetNamedRange{"set_sheet_named_range",
                                       "set_sheet_named_range($self, sheet, name, address)\n--\n\n"
                                       "Define a sheet-local name for an A1 address.",
                                       Borrow::Exclusive, kNamedRangeParams, set_named_range, true};

// --- defined_names() -------------------------------------------------------------------------------

PyObject* defined_names(VmFields& vm, const MethodArgs&) { return defined_names_dict(vm); }
constexpr VmMethod kDefinedNames{"defined_names",
                                 "defined_names($self)\n--\n\n"
                                 "The defined names the workbook holds now as {name: formula}: workbook-level\n"
                                 "names by their name, a sheet's own names as 'Sheet!Name' (so two sheets'\n"
                                 "Print_Area never collapse), each formula as a save writes it now, after\n"
                                 "loads, row, column and sheet edits, renames, set_sheet_named_range and\n"
                                 "names macros define (an address given to set_sheet_named_range shows\n"
                                 "with its sheet and absolute corners: Data!$G$1).",
                                 Borrow::Shared, {}, defined_names};

// A VmMethod constant that is not listed here compiles but never reaches Python. The order of the
// entries does not matter, since Python finds methods by name.
const std::array kSheetDefs = {
    vm_method_def<kRecalculate>(), vm_method_def<kGetSheet>(),    vm_method_def<kSetSheet>(),
    vm_method_def<kSheetNames>(),  vm_method_def<kActiveSheet>(), vm_method_def<kSetSheetNamedRange>(),
    vm_method_def<kSheetState>(),  vm_method_def<kSheetId>(),     vm_method_def<kSheetNameForId>(),
    vm_method_def<kCopySheet>(),   vm_method_def<kMoveSheet>(),   vm_method_def<kRenameSheet>(),
    vm_method_def<kDeleteSheet>(), vm_method_def<kDefinedNames>(), vm_method_def<kSheetDisplayNames>(),
};

}  // namespace

// The names loaded as text replay the row and column edits since load, work that follows their
// length: a bounded read.
PyObject* defined_names_dict(VmFields& vm) {
  // All names are gathered into C++ strings first, and Python objects are made only after the
  // bounded read has ended. An empty result means that the read was stopped or failed with its
  // exception already set, so nothing is raised here.
  auto names = run_bounded_read(vm, [&] { return current_defined_names(vm.state); });
  if (!names) return nullptr;
  // PyRef owns the dict while it is being filled, so the early returns below drop a half-built one
  // instead of leaking it.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [name, formula] : *names) {
    PyRef key = PyRef::steal(new_str(name));
    // When the key could not be made, the formula is not converted at all, which avoids calling
    // into Python with an exception pending. The value is then null too, so the single test below
    // covers both failures.
    PyRef value = PyRef::steal(key ? new_str(formula) : nullptr);
    // PyDict_SetItem takes references of its own, so key and value can let go of theirs at the end
    // of each round. A repeated name would replace the earlier entry, which is why a sheet's own
    // names carry the sheet in front.
    if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) != 0) return nullptr;
  }
  // Hands the only reference to the caller; returning get() instead would let PyRef free the dict
  // on the way out.
  return dict.release();
}

// The span refers to an array of static lifetime, so a caller may keep it without copying the
// entries.
std::span<const PyMethodDef> vm_sheet_method_defs() { return kSheetDefs; }

}  // namespace vorpane::py
