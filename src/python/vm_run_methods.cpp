/*
 * Exposes running VBA code, and the switches such runs obey, as methods and properties of the
 * Python Vm. Arguments arrive already converted according to a parameter table, so each function
 * reads them by position and hands them to a run function. What comes back becomes None, a bool or
 * a raised exception. Every method holds the exclusive borrow, and the switches live in the Vm's
 * state, so a setting made by one call outlasts it.
 */
#include "python/vm_run_methods.h"

#include "types/ascii.h"

#include "python/run_and_save.h"
#include "python/run_core.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "python/py_build.h"
#include "vm/engine/event_dispatch.h"

#include <array>

namespace vorpane::py {
namespace {

constexpr char kMsgDebugAssertPolicy[] = "debug assert policy must be 'ignore' or 'error'";

// An argument left out becomes nullopt, which keeps it apart from every number a caller can pass:
// run(code, "Main", 500) yields 500, a 0 stays a 0 here, and a call without the third argument
// yields nullopt.
std::optional<uint64_t> timeout_arg(const MethodArgs& a, size_t i) {
  return a.given(i) ? std::optional<uint64_t>(a.u64(i)) : std::nullopt;
}

// --- run(vba_code, macro_name, timeout_ms=None) -------------------------------------------------

constexpr MethodParam kRunParams[] = {
    {"vba_code", ArgKind::Text}, {"macro_name", ArgKind::Text}, {"timeout_ms", ArgKind::U64, ArgDefault::none()}};
PyObject* run(VmFields& vm, const MethodArgs& a) {
  // Returning nullptr tells Python that an exception is set, so run_vba_macro has to set one
  // before it reports false; nothing is raised at this level.
  if (!run_vba_macro(vm, a.text(0), a.text(1), timeout_arg(a, 2))) return nullptr;
  return none();
}
constexpr VmMethod kRun{"run",
                        "run($self, vba_code, macro_name, timeout_ms=None)\n--\n\n"
                        "Run a Sub of the VBA source against this Vm's workbook.",
                        Borrow::Exclusive, kRunParams, run};

// --- run_with_events(vba_code, macro_name, timeout_ms=None) -------------------------------------

PyObject* run_with_events_method(VmFields& vm, const MethodArgs& a) {
  // Takes the same path and parameter table as run; the extra last argument replaces the default
  // runner of run_vba_macro, and the two methods differ only in that.
  if (!run_vba_macro(vm, a.text(0), a.text(1), timeout_arg(a, 2), run_with_events)) return nullptr;
  return none();
}
constexpr VmMethod kRunWithEvents{"run_with_events",
                                  "run_with_events($self, vba_code, macro_name, timeout_ms=None)\n--\n\n"
                                  "Run a Sub after the module's Workbook_Open handler, when it has one.",
                                  Borrow::Exclusive, kRunParams, run_with_events_method};

// --- run_and_save(vba_code, macro_name, output_path, timeout_ms=None) ---------------------------

constexpr MethodParam kRunAndSaveParams[] = {{"vba_code", ArgKind::Text},
                                             {"macro_name", ArgKind::Text},
                                             {"output_path", ArgKind::Path},
                                             {"timeout_ms", ArgKind::U64, ArgDefault::none()}};
PyObject* run_and_save(VmFields& vm, const MethodArgs& a) {
  // The timeout sits at index 3, one further than in the other run methods, because output_path
  // takes index 2.
  if (!do_run_and_save(vm, a.text(0), a.text(1), a.text(2), timeout_arg(a, 3))) return nullptr;
  return none();
}
constexpr VmMethod kRunAndSave{"run_and_save",
                               "run_and_save($self, vba_code, macro_name, output_path, timeout_ms=None)\n--\n\n"
                               "Run a Sub on a copy of the workbook, recalculate it with its spills and save it "
                               "to output_path (.xlsx, .xlsm or .ods, which keeps what save_workbook says); this "
                               "Vm takes the copy over only when all three succeeded.",
                               Borrow::Exclusive, kRunAndSaveParams, run_and_save};

// --- run_event / run_worksheet_change -------------------------------------------------------------

constexpr MethodParam kRunEventParams[] = {
    {"vba_code", ArgKind::Text}, {"event_name", ArgKind::Text}, {"timeout_ms", ArgKind::U64, ArgDefault::none()}};
PyObject* run_event(VmFields& vm, const MethodArgs& a) {
  // Two answers are nested in ran: an empty one means failure with the exception already set, and
  // the bool inside is the method's result. With dispatch off the call therefore succeeds and
  // Python gets False.
  auto ran = run_vba_event(vm, a.text(0), a.text(1), timeout_arg(a, 2), run_event_handler);
  if (!ran) return nullptr;
  return PyBool_FromLong(*ran);
}
constexpr VmMethod kRunEvent{"run_event",
                             "run_event($self, vba_code, event_name, timeout_ms=None)\n--\n\n"
                             "Run one event handler by name; False when event dispatch is off.",
                             Borrow::Exclusive, kRunEventParams, run_event};

constexpr MethodParam kRunChangeParams[] = {{"vba_code", ArgKind::Text},
                                            {"target_address", ArgKind::Text},
                                            {"timeout_ms", ArgKind::U64, ArgDefault::none()}};
PyObject* run_worksheet_change(VmFields& vm, const MethodArgs& a) {
  // The second text is a range address here and an event name in run_event; the function given
  // last decides which meaning applies, so the two must be changed together.
  auto ran = run_vba_event(vm, a.text(0), a.text(1), timeout_arg(a, 2), dispatch_worksheet_change);
  if (!ran) return nullptr;
  return PyBool_FromLong(*ran);
}
constexpr VmMethod kRunWorksheetChange{"run_worksheet_change",
                                       "run_worksheet_change($self, vba_code, target_address, timeout_ms=None)\n--\n\n"
                                       "Run the Worksheet_Change handler for a range of the active sheet.",
                                       Borrow::Exclusive, kRunChangeParams, run_worksheet_change};

// --- EnableEvents and the Debug.Assert policy ---------------------------------------------------

constexpr MethodParam kEnabledParam[] = {{"enabled", ArgKind::Flag}};
PyObject* set_enable_events(VmFields& vm, const MethodArgs& a) {
  // The enable_events property reads this same field back.
  vm.state.flags.events_enabled = a.flag(0);
  return none();
}
constexpr VmMethod kSetEnableEvents{"set_enable_events",
                                    "set_enable_events($self, enabled)\n--\n\n"
                                    "Switch event dispatch on or off.",
                                    Borrow::Exclusive, kEnabledParam, set_enable_events};

constexpr MethodParam kPolicyParam[] = {{"policy", ArgKind::Text}};
PyObject* set_debug_assert_policy(VmFields& vm, const MethodArgs& a) {
  // Lowering first lets "Error" and "ERROR" select the same policy as "error".
  const std::string policy = ascii_lower(a.text(0));
  if (policy == "error") {
    vm.state.flags.debug_assert_error = true;
  } else if (policy == "ignore") {
    vm.state.flags.debug_assert_error = false;
  } else {
    // Neither assignment above has run, so a misspelt policy leaves the earlier setting in force.
    return raise_failure(PyExc_ValueError, kMsgDebugAssertPolicy);
  }
  return none();
}
constexpr VmMethod kSetDebugAssertPolicy{"set_debug_assert_policy",
                                         "set_debug_assert_policy($self, policy)\n--\n\n"
                                         "\"error\" makes a failing Debug.Assert fail the run; \"ignore\" skips it.",
                                         Borrow::Exclusive, kPolicyParam, set_debug_assert_policy};

// A method above is visible to Python only through its entry here. The array has no empty entry at
// its end, as CPython's own method tables need, so a reader must go by the span's length.
const std::array kRunDefs = {
    vm_method_def<kRun>(),
    vm_method_def<kRunWithEvents>(),
    vm_method_def<kRunAndSave>(),
    vm_method_def<kRunEvent>(),
    vm_method_def<kRunWorksheetChange>(),
    vm_method_def<kSetEnableEvents>(),
    vm_method_def<kSetDebugAssertPolicy>(),
};

PyObject* enable_events(VmFields& vm) { return PyBool_FromLong(vm.state.flags.events_enabled); }
PyObject* last_termination_class(VmFields& vm) {
  if (!vm.last_outcome) Py_RETURN_NONE;
  // The length is passed instead of relying on a terminating zero. Python decodes the bytes as
  // UTF-8 and raises on an invalid sequence.
  return PyUnicode_FromStringAndSize(vm.last_outcome->data(), static_cast<Py_ssize_t>(vm.last_outcome->size()));
}

constexpr VmProperty kRunProperties[] = {
    {"last_termination_class",
     "Outcome of the last run (\"success\", \"runtime_error\", ...), or None before any run.",
     last_termination_class},
    {"enable_events", "Whether event handlers are dispatched.", enable_events},
};

}  // namespace

std::span<const PyMethodDef> vm_run_method_defs() { return kRunDefs; }
std::span<const VmProperty> vm_run_properties() { return kRunProperties; }

}  // namespace vorpane::py
