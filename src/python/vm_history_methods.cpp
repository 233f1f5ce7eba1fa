/*
 * Gives the Vm its Python methods for forking, undo and redo, edit transactions, run budgets,
 * tracing, cancellation and leftover variables. Each method is a short body paired with a
 * constexpr VmMethod that states its doc, borrow and parameters; the frame has matched, converted
 * and locked before the body runs. The bodies work on the shared VmState, mostly by handing over
 * to engine functions and turning their result into a bool, None or an exception. Bodies that
 * change the state are declared with the exclusive borrow, those that just read it with the shared
 * one. Two tables at the end gather the declarations and are handed out as spans.
 */
#include "python/vm_history_methods.h"

#include "python/value_convert.h"
#include "python/vm_errors.h"
#include "python/vm_type.h"
#include "python/py_build.h"
#include "vm/engine/trace.h"
#include "vm/workbook_ops/edit_history.h"

#include <array>
#include <optional>
#include <string_view>

namespace vorpane::py {
namespace {

// --- fork() --------------------------------------------------------------------------------------

// The copy of a state shares every cell block with its source (copy-on-write, atomic counts) and
// gets a new, empty tile cache, so a tile built from one state is never served to the other; the
// cancellation handle is the same flag.
PyObject* fork(VmFields& vm, const MethodArgs&) {
  // The state is copied while the shared borrow is held, so no exclusive method can change it
  // halfway through. The new object has a borrow word of its own, and later calls on the two Vms
  // do not block each other.
  PyObject* copy = new_vm_object(VmState(vm.state));
  if (copy == nullptr) return nullptr;
  VmFields& f = vm_fields(copy);
  // These two fields sit beside the VmState, not in it, so copying the state misses them. A new
  // setting added to VmFields that a fork should inherit has to be copied here as well.
  f.default_timeout_ms = vm.default_timeout_ms;
  f.program_cache = vm.program_cache;
  return copy;
}
// Shared is enough because the source is only read, so a fork may overlap other shared calls but
// is refused while an exclusive one is running.
constexpr VmMethod kFork{"fork",
                         "fork($self)\n--\n\n"
                         "An independent copy of this Vm: workbook, program, budgets and settings; edits in "
                         "either never show in the other. Both keep the same cancellation handle.",
                         Borrow::Shared, {}, fork};

// --- undo / redo ---------------------------------------------------------------------------------

PyObject* undo(VmFields& vm, const MethodArgs&) { return PyBool_FromLong(undo_edit(vm.state)); }
// layout_undo_point stays false here and for redo: these methods move through the history, and a
// point taken by the frame around them would itself be a new entry in it. An empty history is an
// ordinary False, not an exception.
constexpr VmMethod kUndo{"undo",
                         "undo($self)\n--\n\n"
                         "Revert the last edit; False when there is none.\n\n"
                         "Every edit takes its own undo point: a cell write, and each structural or layout\n"
                         "edit (insert_rows and its sisters, move_range, sort_range, rename_sheet,\n"
                         "move_sheet, merges, hidden rows and columns, number formats and styles, tables,\n"
                         "filters, data validations, set_sheet_named_range), whose point also holds the\n"
                         "sheet list, names, merges, hidden lines, validations and the other per-sheet\n"
                         "records. At most 128 points are kept, and fewer when they are large: once the\n"
                         "points hold more than 256 MiB of cell storage that the workbook no longer\n"
                         "shares, the oldest are dropped (see undo_depth).",
                         Borrow::Exclusive, {}, undo};

// Counts the undo stack alone; what redo could replay is not included.
PyObject* undo_depth(VmFields& vm, const MethodArgs&) {
  return PyLong_FromSize_t(vm.state.workbook.undo_stack.size());
}
// The limits of 128 points and 256 MiB are written out both here and in the doc of undo. They are
// plain text, so a change to the real limits needs both strings edited by hand.
constexpr VmMethod kUndoDepth{"undo_depth",
                              "undo_depth($self)\n--\n\n"
                              "The number of undo points held: how many times undo can go back.\n\n"
                              "The history is bounded by count and by bytes: at most 128 points, and the\n"
                              "oldest points are dropped once the points hold more than 256 MiB of cell\n"
                              "storage that the workbook no longer shares (the cells that edits since\n"
                              "replaced or removed). The newest point is always kept. A run of run_macro\n"
                              "or diagnose_macro keeps no history.",
                              Borrow::Shared, {}, undo_depth};

PyObject* redo(VmFields& vm, const MethodArgs&) { return PyBool_FromLong(redo_edit(vm.state)); }
constexpr VmMethod kRedo{"redo",
                         "redo($self)\n--\n\n"
                         "Replay the last edit that undo reverted; False when there is none.",
                         Borrow::Exclusive, {}, redo};

// --- transactions --------------------------------------------------------------------------------

PyObject* begin(VmFields& vm, const MethodArgs&) {
  // Beginning is the one transaction step that can raise: a refusal becomes RuntimeError with the
  // text the engine function returned, whereas commit and abort answer False when there is nothing
  // to close.
  if (auto ok = begin_transaction(vm.state); !ok) return raise_failure(PyExc_RuntimeError, ok.error());
  return none();
}
// The borrow ends when this call returns, while the open transaction stays in the Vm's state. The
// edits and the closing commit or abort are therefore separate calls, each taking its own borrow.
constexpr VmMethod kBeginTransaction{"begin_transaction",
                                     "begin_transaction($self)\n--\n\n"
                                     "Open an edit transaction: edits until commit or abort take one undo point "
                                     "together.",
                                     Borrow::Exclusive, {}, begin};

// The bool tells whether a transaction was open, so a caller can commit without checking first.
PyObject* commit(VmFields& vm, const MethodArgs&) { return PyBool_FromLong(commit_transaction(vm.state)); }
constexpr VmMethod kCommitTransaction{"commit_transaction",
                                      "commit_transaction($self)\n--\n\n"
                                      "Close the open transaction as one undo point; False when none was open.",
                                      Borrow::Exclusive, {}, commit};

PyObject* abort(VmFields& vm, const MethodArgs&) { return PyBool_FromLong(abort_transaction(vm.state)); }
constexpr VmMethod kAbortTransaction{"abort_transaction",
                                     "abort_transaction($self)\n--\n\n"
                                     "Undo every edit of the open transaction and drop the undo points taken "
                                     "inside it; False when none was open.",
                                     Borrow::Exclusive, {}, abort};

// --- set_budgets(...) ----------------------------------------------------------------------------

// The one place where an explicit None means something other than the default: it disables the
// budget, while omitting the argument restores the default.
constexpr MethodParam kBudgetParams[] = {
    {"max_instructions", ArgKind::U64, ArgDefault::of(int64_t{10'000'000}), true},
    {"max_call_depth", ArgKind::U64, ArgDefault::of(int64_t{256}), true},
    {"max_string_bytes", ArgKind::U64, ArgDefault::of(int64_t{16'777'216}), true},
    {"max_array_elements", ArgKind::U64, ArgDefault::of(int64_t{10'000'000}), true},
    {"max_cells", ArgKind::U64, ArgDefault::of(int64_t{5'000'000}), true},
};
// Indexed by parameter position, so entry i must name the same budget as entry i of kBudgetParams.
constexpr const char* kBudgetZeroMessages[] = {
    "max_instructions must be greater than zero",   "max_call_depth must be greater than zero",
    "max_string_bytes must be greater than zero",   "max_array_elements must be greater than zero",
    "max_cells must be greater than zero",
};
// Catches a budget added to one table and not the other, which would let set_budgets read past the
// messages. It compares lengths only; a wrong order still compiles.
static_assert(std::size(kBudgetParams) == std::size(kBudgetZeroMessages));

// An empty optional means no limit. set_budgets(max_call_depth=10, max_cells=None) gives 10000000,
// 10, 16777216, 10000000 and empty: the frame fills the omitted ones with their defaults, and the
// None leaves its slot not given, so the loop skips it.
PyObject* set_budgets(VmFields& vm, const MethodArgs& a) {
  // Slots follow kBudgetParams, and Budgets is later filled from them by position. Reordering the
  // parameters without the Budgets fields would silently swap limits.
  std::array<std::optional<uint64_t>, std::size(kBudgetParams)> limits;
  for (size_t i = 0; i < limits.size(); ++i) {
    if (!a.given(i)) continue;
    // Zero is refused, not read as unlimited; None is the way to ask for that. Returning here
    // leaves the previous budgets untouched, even if earlier arguments were valid.
    if (a.u64(i) == 0) return raise_failure(PyExc_ValueError, kBudgetZeroMessages[i]);
    limits[i] = a.u64(i);
  }
  // All five at once, only after every check passed.
  vm.state.budgets = Budgets{limits[0], limits[1], limits[2], limits[3], limits[4]};
  return none();
}
// The defaults in the signature text are typed by hand and have to match kBudgetParams, which
// supplies the values really used.
constexpr VmMethod kSetBudgets{"set_budgets",
                               "set_budgets($self, max_instructions=10000000, max_call_depth=256, "
                               "max_string_bytes=16777216, max_array_elements=10000000, max_cells=5000000)\n--\n\n"
                               "Replace all five run budgets; an omitted one takes its default, None disables it.",
                               Borrow::Exclusive, kBudgetParams, set_budgets};

// --- enable_trace / take_trace -------------------------------------------------------------------

constexpr MethodParam kEnableTraceParams[] = {
    {"execution_id", ArgKind::Text},
    {"source_hash", ArgKind::Text},
    {"max_events", ArgKind::U64, ArgDefault::of(int64_t{4096})},
    {"max_bytes", ArgKind::U64, ArgDefault::of(int64_t{262'144})},
};
// All four slots can be read without asking given(): the first two are required, and the limits
// have integer defaults for which an explicit None fails in conversion. The engine function checks
// the values, and its refusal becomes a ValueError.
PyObject* enable_trace(VmFields& vm, const MethodArgs& a) {
  if (auto ok = enable_trace_checked(vm.state, a.text(0), a.text(1), a.u64(2), a.u64(3)); !ok) {
    return raise_failure(PyExc_ValueError, ok.error());
  }
  return none();
}
// Exclusive because it replaces the trace settings in the state, so tracing cannot be switched
// while another call holds the Vm.
constexpr VmMethod kEnableTrace{"enable_trace",
                                "enable_trace($self, execution_id, source_hash, max_events=4096, "
                                "max_bytes=262144)\n--\n\n"
                                "Record a bounded execution trace of every later run, starting afresh.",
                                Borrow::Exclusive, kEnableTraceParams, enable_trace};

// Takes over the reference in `value`, even when the insertion fails. A null value means its
// constructor has failed with an exception set, which lets callers nest the constructor in the
// call and test one result.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  if (value == nullptr) return false;
  PyRef owned = PyRef::steal(value);
  return PyDict_SetItemString(dict, key, owned.get()) == 0;
}

// An event without a span or procedure still gets both keys, with None as the value, so Python
// code can index them without checking. On any failure the PyRef holders free the partly built
// dict and the values not yet handed over.
PyObject* trace_event_dict(const TraceEvent& e) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d) return nullptr;
  // None is held through a PyRef like a real dict would be, because set_item later consumes one
  // reference whichever of the two it receives.
  PyRef span = PyRef::borrow(Py_None);
  if (e.span) {
    span = PyRef::steal(PyDict_New());
    if (!span || !set_item(span.get(), "start", PyLong_FromUnsignedLong(e.span->start)) ||
        !set_item(span.get(), "end", PyLong_FromUnsignedLong(e.span->end))) {
      return nullptr;
    }
  }
  // Both branches yield an owning PyRef, so the null test below can mean just one thing: building
  // the string failed.
  PyRef procedure = e.procedure ? PyRef::steal(new_str(*e.procedure)) : PyRef::borrow(Py_None);
  if (!procedure) return nullptr;
  // Keys in their documented order.
  if (!set_item(d.get(), "sequence", PyLong_FromUnsignedLongLong(e.sequence)) ||
      !set_item(d.get(), "execution_id", new_str(e.execution_id)) ||
      !set_item(d.get(), "source_hash", new_str(e.source_hash)) || !set_item(d.get(), "kind", new_str(e.kind)) ||
      !set_item(d.get(), "procedure", procedure.release()) || !set_item(d.get(), "span", span.release()) ||
      !set_item(d.get(), "detail", new_str(e.detail))) {
    return nullptr;
  }
  return d.release();
}

PyObject* take_trace_method(VmFields& vm, const MethodArgs&) {
  // The events leave the state before the list is built: recording restarts at sequence 0 even
  // when building the list fails.
  const std::vector<TraceEvent> events = take_trace(vm.state);
  // The list starts at full length with empty slots. If a later event fails, dropping the list
  // frees the dicts already placed and tolerates the slots still empty.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(events.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < events.size(); ++i) {
    PyObject* d = trace_event_dict(events[i]);
    if (d == nullptr) return nullptr;
    // Hands the dict's reference to the list, so `d` must not be released afterwards. The macro
    // does not free a previous item, which is fine as each slot is filled once.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), d);
  }
  return list.release();
}
// Exclusive although it looks like a read, because taking the events empties the buffer in the
// state.
constexpr VmMethod kTakeTrace{"take_trace",
                              "take_trace($self)\n--\n\n"
                              "The recorded trace events as a list of dicts; the buffer is emptied and "
                              "recording goes on.",
                              Borrow::Exclusive, {}, take_trace_method};

// --- set_cancellation(cancellation) --------------------------------------------------------------

constexpr MethodParam kCancellationParams[] = {
    {"cancellation", ArgKind::Handle, ArgDefault::required(), true}};
// The parameter is required yet allows None: omitting it is an argument error, while None leaves
// the slot empty and selects the default-constructed handle, which detaches the current one.
PyObject* set_cancellation(VmFields& vm, const MethodArgs& a) {
  // Shared, never copied or reset: cancelling the handle later stops this Vm's runs too.
  vm.state.run.cancellation = a.given(0) ? a.handle(0) : CancellationHandle();
  return none();
}
constexpr VmMethod kSetCancellation{"set_cancellation",
                                    "set_cancellation($self, cancellation)\n--\n\n"
                                    "Attach a ReadCancellation polled by runs and recalculation, or None to "
                                    "remove it.",
                                    Borrow::Exclusive, kCancellationParams, set_cancellation};

// --- variables() ---------------------------------------------------------------------------------

// The procedure-level variables the engine keeps across runs; object variables live in their own
// map and are left out.
PyObject* variables(VmFields& vm, const MethodArgs&) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  // The variables are keyed by Symbol, so their names have to come from the symbol table of the
  // same state's program.
  const SymbolTable& symbols = vm.state.program.symbols;
  // The callback has no way to stop for_each. After the first failure the remaining visits return
  // at once, so no further Python call is made while an exception is pending.
  bool ok = true;
  vm.state.run.vars.locals.for_each([&](Symbol s, const Value& v) {
    if (!ok) return;
    PyRef name = PyRef::steal(new_str(symbols.name(s)));
    // Skips the value when the name could not be built, so the first exception is the one that
    // reaches the caller.
    PyRef value = PyRef::steal(name ? value_to_python(v) : nullptr);
    ok = value && PyDict_SetItem(dict.get(), name.get(), value.get()) == 0;
  });
  if (!ok) return nullptr;
  return dict.release();
}
constexpr VmMethod kVariables{"variables",
                              "variables($self)\n--\n\n"
                              "The VBA variables left by the runs as {name: value}; object variables are not "
                              "included.",
                              Borrow::Shared, {}, variables};

// Python keeps pointers to its method definitions, so this array needs static storage. It is const
// and not constexpr because vm_method_def uses reinterpret_cast; it is therefore filled at load
// time and must not be read from another file's static initialiser. A method declared above
// becomes visible to Python by being listed here.
const std::array kHistoryDefs = {
    vm_method_def<kFork>(),          vm_method_def<kUndo>(),
    vm_method_def<kUndoDepth>(),
    vm_method_def<kRedo>(),          vm_method_def<kBeginTransaction>(),
    vm_method_def<kCommitTransaction>(), vm_method_def<kAbortTransaction>(),
    vm_method_def<kSetBudgets>(),    vm_method_def<kEnableTrace>(),
    vm_method_def<kTakeTrace>(),     vm_method_def<kSetCancellation>(),
    vm_method_def<kVariables>(),
};

// The property bodies run under the shared borrow, so reading one while an exclusive method is
// running raises RuntimeError instead of giving an answer.
PyObject* can_undo_property(VmFields& vm) { return PyBool_FromLong(can_undo(vm.state)); }
PyObject* can_redo_property(VmFields& vm) { return PyBool_FromLong(can_redo(vm.state)); }
PyObject* date1904_property(VmFields& vm) { return PyBool_FromLong(vm.state.flags.workbook_date1904); }

// vm_property_get receives the address of one of these entries as its closure, so they too must
// live as long as the type.
constexpr VmProperty kHistoryProperties[] = {
    {"can_undo", "Whether an undo point is available.", can_undo_property},
    {"can_redo", "Whether a redo point is available.", can_redo_property},
    {"workbook_date1904", "Whether the workbook uses the 1904 date system.", date1904_property},
};

}  // namespace

// The array has no terminating null entry; its length travels in the span, and code that needs a
// sentinel must add one.
std::span<const PyMethodDef> vm_history_method_defs() { return kHistoryDefs; }
std::span<const VmProperty> vm_history_properties() { return kHistoryProperties; }

}  // namespace vorpane::py
