/*
 * Implements the cell methods a Vm offers to Python: reading and writing values and formulas by
 * cell, by rectangle, by dict of cells or as an appended row. Writers first turn the Python
 * arguments into C++ values, so a bad type or value is refused before the workbook is touched;
 * only then do they call the workbook operation, and date formats follow once the write has
 * succeeded. Rectangle reads check the address and the cell count before building lists. A refusal
 * comes back as a null pointer with the Python exception set. kCellDefs collects the methods, and
 * vm_cell_method_defs hands them out.
 */
#include "python/vm_cell_methods.h"
#include "python/bounded_work.h"

#include "python/interrupt_scope.h"
#include "python/released_interpreter.h"
#include "python/run_core.h"
#include "python/value_convert.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "python/py_build.h"
#include "types/address.h"
#include "types/limit_message.h"
#include "types/work_meter.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/event_dispatch.h"
#include "vm/value_budgets.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/memory_recovery.h"
#include "workbook/cell_reads.h"
#include "workbook/cell_styles.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <array>
#include <new>
#include <vector>

namespace vorpane::py {
namespace {

constexpr char kMsgTriggerEventsNeedsProgram[] = "trigger_events requires a previously parsed VBA program";
constexpr char kMsgAppendRowEmpty[] = "append_row: values must not be empty";
constexpr char kMsgBatchKeys[] = "keys must be (row, col) tuples of integers";
constexpr char kMsgBatchValues[] = "values must be formula strings";
// One read allocates a value and a Python object per cell; beyond this a read is refused rather
// than exhausting memory.
constexpr uint64_t kMaxRangeReadCells = 25'000'000;

// The address argument: parse_range_address, then the sheet's grid (a rectangle past the last row
// or column names cells no sheet can hold).
bool parse_address(const std::string& addr, CellRect& rect) {
  // Two refusals, both ValueError: text that does not parse, and a rectangle that parses but ends
  // beyond the grid. `rect` is assigned only after both checks, so on false the caller's rectangle
  // is as it was.
  auto parsed = parse_range_address(addr);
  if (!parsed) {
    raise_failure(PyExc_ValueError, parsed.error());
    return false;
  }
  if (parsed->last_row > kMaxSheetRows || parsed->last_col > kMaxSheetCols) {
    raise_failure(PyExc_ValueError,
                  fmt::format("range {} lies outside the sheet (rows 1..={}, columns 1..={})", addr, kMaxSheetRows,
                              kMaxSheetCols));
    return false;
  }
  rect = *parsed;
  return true;
}


// Calls f(item) for every element of an iterable, a borrowed reference valid during the call; false
// with the exception set when the iteration or f fails. Lists and tuples are walked by index, as
// their iterators walk them (a list that changes meanwhile is read up to its present length).
template <class F>
bool for_each_item(PyObject* iterable, F&& f) {
  // The exact check keeps list subclasses out of this branch: a subclass may define its own
  // __iter__, which the general path below respects. The size is read again on every turn because
  // f can run Python code that shortens or extends the list.
  if (PyList_CheckExact(iterable)) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(iterable); ++i) {
      // Takes a reference of its own: the list could drop the item while f is still using it. A
      // tuple cannot change, so the branch below passes its items on without one.
      PyRef item = PyRef::borrow(PyList_GET_ITEM(iterable, i));
      if (!f(item.get())) return false;
    }
    return true;
  }
  if (PyTuple_CheckExact(iterable)) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(iterable); ++i) {
      if (!f(PyTuple_GET_ITEM(iterable, i))) return false;
    }
    return true;
  }
  PyRef it = PyRef::steal(PyObject_GetIter(iterable));
  if (!it) return false;
  // PyIter_Next returns null both at the end and on an error, so the loop stops the same way for
  // either. The PyErr_Occurred test after it tells them apart.
  while (PyRef item = PyRef::steal(PyIter_Next(it.get()))) {
    if (!f(item.get())) return false;
  }
  return !PyErr_Occurred();
}

// The number of elements a list or tuple holds, to reserve room for; 0 for other iterables.
size_t known_length(PyObject* iterable) {
  // Only a hint for reserve. A generator gives 0 and its vector simply grows as items arrive, so
  // nothing may rely on this as the real count.
  if (PyList_CheckExact(iterable)) return static_cast<size_t>(PyList_GET_SIZE(iterable));
  if (PyTuple_CheckExact(iterable)) return static_cast<size_t>(PyTuple_GET_SIZE(iterable));
  return 0;
}

// Converts every element of an iterable, meant for the cells from `first` rightwards (row 0: no
// cell is named); false with the exception set (the iteration's own TypeError, "Unsupported cell
// value type", or the ValueError of a value no cell holds).
// The dates, datetimes and times among them go to `dated` with their cells (row 0 when no cell is
// named: the caller fills the row in).
bool convert_row(PyObject* iterable, std::vector<Value>& out, bool date1904, CellAt first,
                 std::vector<DatedCell>& dated) {
  // `out` must come in empty, because its size serves as the column offset of the next item. On
  // failure it keeps the values converted so far, and the callers in this file then drop it.
  out.reserve(known_length(iterable));
  return for_each_item(iterable, [&](PyObject* item) {
    Value v;
    // The column follows from how many values are already stored: with first.col 3 and two values
    // in `out`, the third item belongs to column 5. It is worked out even when first.row is 0,
    // since a dated cell needs its column although the error message names no cell.
    const uint32_t col = first.col + static_cast<uint32_t>(out.size());
    const CellAt at{first.row, first.row == 0 ? 0 : col};
    DateFormatKind kind = DateFormatKind::None;
    if (!python_to_cell_value(item, v, date1904, at, &kind)) return false;
    // Recorded before the value is pushed, while `col` still stands for this item. Plain values
    // leave `dated` alone, so it may hold fewer entries than `out`, and its entries are matched by
    // cell, not by index.
    if (kind != DateFormatKind::None) dated.push_back(DatedCell{first.row, col, kind});
    out.push_back(std::move(v));
    return true;
  });
}

// --- get_cell(row, col) ----------------------------------------------------------------------

constexpr MethodParam kGetCellParams[] = {{"row", ArgKind::U32}, {"col", ArgKind::U32}};
PyObject* get_cell(VmFields& vm, const MethodArgs& a) {
  // The read comes first, so a position it refuses raises ValueError before any format is looked
  // up. The number format then decides whether a stored number comes back as a number or as a date
  // or time.
  auto v = active_sheet_cell_value(vm.state.workbook, a.u32(0), a.u32(1));
  if (!v) return raise_failure(PyExc_ValueError, v.error());
  const SheetDateFormats dates(vm.state.workbook, vm.state.workbook.active_sheet, vm.state.flags.workbook_date1904);
  return sheet_cell_to_python(*v, dates, a.u32(0), a.u32(1));
}
// The text up to the "--" line is the signature CPython shows for a built-in method, so it has to
// stay in step with the parameter table. The order of that table also fixes the indexes used in
// the function: a.u32(0) is row, a.u32(1) is col. The same holds for the other methods below.
constexpr VmMethod kGetCell{"get_cell",
                            "get_cell($self, row, col)\n--\n\n"
                            "The value of a cell of the active sheet (1-based row and column); None when empty.\n\n"
                            "A number whose cell's format shows a date or time comes back as datetime.date,\n"
                            "datetime.datetime or datetime.time (see the README).\n\n"
                            "Never a list: a formula whose value is an array holds its first value and\n"
                            "spills the rest over the cells below and to the right (see recalculate;\n"
                            "get_range shows the whole block); a spilled cell reads as a plain value and\n"
                            "its get_cell_formula is None. #SPILL! marks a spill that is blocked, #CALC! an\n"
                            "array result of no elements.",
                            Borrow::Shared, kGetCellParams, get_cell, false, GridPosition::Cell};

// --- set_cell(row, col, value, trigger_events=False) -------------------------------------------

constexpr MethodParam kSetCellParams[] = {{"row", ArgKind::U32},
                                          {"col", ArgKind::U32},
                                          {"value", ArgKind::Any},
                                          {"trigger_events", ArgKind::Flag, ArgDefault::of(false)}};
// The order of steps matters: convert, check budgets, find the program, look for a pending Ctrl-C,
// write, format, then run the handler. Everything that can refuse the call for its arguments or
// for a missing program comes before the write, so those failures leave the cell as it was.
PyObject* set_cell(VmFields& vm, const MethodArgs& a) {
  Value value;
  DateFormatKind date_kind = DateFormatKind::None;
  if (!python_to_cell_value(a.object(2), value, vm.state.flags.workbook_date1904, CellAt{a.u32(0), a.u32(1)},
                            &date_kind)) {
    return nullptr;
  }
  if (auto ok = check_value_budgets(vm.state, value); !ok) return raise_failure(PyExc_ValueError, ok.error());
  const bool trigger = a.flag(3);
  // Events run the handler of the program a run has parsed; a Vm that never ran has none.
  std::shared_ptr<const ParsedModule> program = trigger ? cached_program(vm) : nullptr;
  // Checked before the write, so asking for events on a Vm without a parsed program stores nothing
  // instead of storing a value whose handler could not run.
  if (trigger && !program) {
    PyErr_SetString(PyExc_RuntimeError, kMsgTriggerEventsNeedsProgram);
    return nullptr;
  }
  const uint32_t row = a.u32(0), col = a.u32(1);
  // Ctrl-C stops the handler as it stops a run.
  std::optional<InterruptScope> interrupt;
  if (trigger) {
    // A Ctrl-C that is already waiting ends the call here, before the cell is written. The scope
    // lives in an optional declared outside this block because it has to last until the handler
    // has finished and its result has been examined.
    if (!InterruptScope::no_pending_interrupt()) return nullptr;
    interrupt.emplace(vm.state.run.cancellation);
  }
  // All or nothing: the write puts the workbook back itself when memory runs out halfway.
  auto written = set_active_sheet_cell(vm.state, row, col, std::move(value));
  if (!written) return raise_failure(PyExc_ValueError, written.error());
  // Done before the handler is dispatched, for two reasons: the handler finds the cell already
  // formatted, and active_sheet is still the sheet that was written, whatever the handler
  // activates later.
  if (date_kind != DateFormatKind::None) {
    const DatedCell dated[] = {{row, col, date_kind}};
    give_default_date_formats(vm.state.workbook, vm.state.workbook.active_sheet, dated);
  }
  if (trigger) {
    // The cell stays written whatever the handler does; its failure is a RuntimeError, also for a
    // deadline ("TIMEOUT:"), and the last run outcome is not touched.
    // The handler runs with the interpreter released, as every run does.
    auto ran = without_interpreter([&] {
      // The interpreter is released in here, so this block must not touch Python objects or raise;
      // the outcome is carried out in `ran` and turned into an exception afterwards. The deadline
      // is cleared on a normal return and on bad_alloc alike, otherwise it would stay set in the
      // Vm after this call.
      set_run_deadline(vm, vm.default_timeout_ms);
      try {
        auto outcome = dispatch_worksheet_change(vm.state, std::move(program), cell_a1_text(row, col));
        clear_run_deadline(vm);
        return outcome;
      } catch (const std::bad_alloc&) {
        // As a run that runs out of memory: its finished writes stay, every formula is left to be
        // recomputed, and the call raises MemoryError.
        clear_run_deadline(vm);
        leave_formulas_to_recalculate(vm.state);
        throw;
      }
    });
    if (!ran) {
      // Asked first because Ctrl-C stops the handler through the cancellation and so also arrives
      // as a failed outcome. Without this order the user would see a RuntimeError instead of the
      // interrupt.
      if (interrupt->raise_if_interrupted()) return nullptr;
      return raise_failure(PyExc_RuntimeError, ran.error());
    }
  }
  return none();
}
constexpr VmMethod kSetCell{"set_cell",
                            "set_cell($self, row, col, value, trigger_events=False)\n--\n\n"
                            "Store a value (None, bool, int, float, str, ExcelError, datetime.date, "
                            "datetime.datetime or datetime.time) in a cell of the active sheet. A date, datetime "
                            "or time is stored as its serial number in the workbook's date system (the time of "
                            "day as the fraction) and gives the cell Excel's default date, date-and-time or time "
                            "format unless it shows dates already, so get_cell gives it back as it was and a "
                            "save shows it as a date. numpy's scalars are stored as the Python values they "
                            "stand for (numpy.datetime64 as a date or datetime).\n\n"
                            "Any other type raises TypeError naming it and the cell. A value no Excel cell "
                            "holds raises ValueError naming it and the cell, and nothing is stored: a missing "
                            "value (NaN of any float type, pandas' NaT and NA, numpy's NaT; None is the empty "
                            "cell), an infinity, a text over 32767 characters, a timezone-aware datetime or "
                            "time.",
                            Borrow::Exclusive, kSetCellParams, set_cell};

// --- get_range(addr, sheet=None) ---------------------------------------------------------------

constexpr MethodParam kRangeParams[] = {{"addr", ArgKind::Text}, {"sheet", ArgKind::Text, ArgDefault::none()}};
// The size check runs before any cell is read, so an oversized request costs no more than parsing
// the address and resolving the sheet.
PyObject* get_range(VmFields& vm, const MethodArgs& a) {
  CellRect r;
  std::string key;
  if (!parse_address(a.text(0), r) || !resolve_sheet_argument(vm, a.opt_text(1), key)) return nullptr;
  if (!check_read_size(a.text(0), r)) return nullptr;
  return sheet_rect_to_lists(vm.state, key, r, false);
}
constexpr VmMethod kGetRange{"get_range",
                             "get_range($self, addr, sheet=None)\n--\n\n"
                             "The values of a rectangle (\"A1:C5\") as a list of rows.",
                             Borrow::Shared, kRangeParams, get_range};

// --- get_range_formulas(addr, sheet=None) -------------------------------------------------------

PyObject* get_range_formulas(VmFields& vm, const MethodArgs& a) {
  CellRect r;
  std::string key;
  if (!parse_address(a.text(0), r) || !resolve_sheet_argument(vm, a.opt_text(1), key)) return nullptr;
  if (!check_read_size(a.text(0), r)) return nullptr;
  const auto rows = read_range_formulas(vm.state.workbook, key, r.first_row, r.first_col, r.last_row, r.last_col);
  // PyList_New leaves its slots null, and a list may be freed in that state. That is why the early
  // returns below need no cleanup of their own: dropping `out` frees whatever has been filled in.
  PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  if (!out) return nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    PyObject* row = PyList_New(static_cast<Py_ssize_t>(rows[i].size()));
    if (row == nullptr) return nullptr;
    // PyList_SET_ITEM takes over the reference, so `row` belongs to `out` from here on and must
    // not be released separately. Storing it before it is filled means a failure halfway through
    // the row leaks nothing.
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), row);
    for (size_t j = 0; j < rows[i].size(); ++j) {
      const auto& f = rows[i][j];
      // None needs a new reference as well, since the list slot takes one over for each item it
      // holds.
      PyObject* item = f ? formula_text_to_python(*f) : Py_NewRef(Py_None);
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(row, static_cast<Py_ssize_t>(j), item);
    }
  }
  return out.release();
}
constexpr VmMethod kGetRangeFormulas{"get_range_formulas",
                                     "get_range_formulas($self, addr, sheet=None)\n--\n\n"
                                     "The formula texts of a rectangle as a list of rows, each with its leading '=' "
                                     "as Excel shows it, whether set from Python, from VBA or loaded from a file "
                                     "(None where a cell has no formula).",
                                     Borrow::Shared, kRangeParams, get_range_formulas};

// --- get_cell_formula(row, col) ----------------------------------------------------------------

PyObject* get_cell_formula(VmFields& vm, const MethodArgs& a) {
  const uint32_t row = a.u32(0), col = a.u32(1);
  // The value itself is not used; the read is made for its error, so that a position get_cell
  // refuses is refused here with the same ValueError instead of giving None.
  if (auto v = active_sheet_cell_value(vm.state.workbook, row, col); !v) return raise_failure(PyExc_ValueError, v.error());
  // A rectangle of one cell, which lets this method share the lookup of get_range_formulas. Both
  // levels are tested for emptiness before [0][0] is reached.
  const auto rows = read_range_formulas(vm.state.workbook, vm.state.workbook.active_sheet, row, col, row, col);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) Py_RETURN_NONE;
  return formula_text_to_python(*rows[0][0]);
}
constexpr VmMethod kGetCellFormula{"get_cell_formula",
                                   "get_cell_formula($self, row, col)\n--\n\n"
                                   "The formula of a cell of the active sheet with its leading '=', as "
                                   "get_range_formulas gives it; None when the cell holds no formula.",
                                   Borrow::Shared, kGetCellParams, get_cell_formula, false, GridPosition::Cell};

// --- set_range(addr, values, sheet=None) --------------------------------------------------------

constexpr MethodParam kSetRangeParams[] = {
    {"addr", ArgKind::Text}, {"values", ArgKind::Any}, {"sheet", ArgKind::Text, ArgDefault::none()}};
// The values are converted in full and their shape compared with the address before
// write_value_block is called. A wrong type in any row is therefore reported ahead of a wrong
// shape, and neither stores anything.
PyObject* set_range(VmFields& vm, const MethodArgs& a) {
  CellRect r;
  std::string key;
  if (!parse_address(a.text(0), r) || !resolve_sheet_argument(vm, a.opt_text(2), key)) return nullptr;
  std::vector<std::vector<Value>> rows;
  std::vector<size_t> lengths;
  rows.reserve(known_length(a.object(1)));
  lengths.reserve(rows.capacity());
  const bool date1904 = vm.state.flags.workbook_date1904;
  std::vector<DatedCell> dated;
  const bool converted = for_each_item(a.object(1), [&](PyObject* row) {
    // Taken before emplace_back adds the new row, so size() is still this row's index: for "B3:C4"
    // the second row gets 3 + 1 = 4 and starts at column 2. Surplus rows are converted too, and
    // are refused by the shape check afterwards.
    const uint32_t at_row = r.first_row + static_cast<uint32_t>(rows.size());
    if (!convert_row(row, rows.emplace_back(), date1904, CellAt{at_row, r.first_col}, dated)) return false;
    lengths.push_back(rows.back().size());
    return true;
  });
  if (!converted) return nullptr;
  // Both ends of the rectangle are inclusive, hence the + 1: "A1:C5" asks for 5 - 1 + 1 = 5 rows
  // of 3 - 1 + 1 = 3 values. `lengths` has one entry per converted row, so it carries the row
  // count as well as the widths.
  if (auto problem = check_range_shape(r.last_row - r.first_row + 1, r.last_col - r.first_col + 1, lengths)) {
    return raise_failure(PyExc_ValueError, *problem);
  }
  auto written = write_value_block(vm.state, key, r.first_row, r.first_col, std::move(rows));
  if (!written) return raise_failure(PyExc_ValueError, written.error());
  // `dated` already holds real sheet positions, because convert_row was given the row of the
  // sheet. Formats are applied only after the write succeeded, so a refused block changes none.
  give_default_date_formats(vm.state.workbook, key, dated);
  return none();
}
constexpr VmMethod kSetRange{"set_range",
                             "set_range($self, addr, values, sheet=None)\n--\n\n"
                             "Write a list of rows into a rectangle whose shape it must match.",
                             Borrow::Exclusive, kSetRangeParams, set_range};

// --- set_cell_formula(row, col, formula) --------------------------------------------------------

// Entering formulas evaluates them: work bounded as run_bounded_work says. A stop stores nothing.
template <class Work>
PyObject* enter_formulas(VmFields& vm, Work&& work) {
  // Both formula methods pass through here, so a single formula and a batch stop under the same
  // conditions and report failures the same way.
  return run_bounded_work(vm, std::forward<Work>(work));
}

constexpr MethodParam kSetFormulaParams[] = {
    {"row", ArgKind::U32}, {"col", ArgKind::U32}, {"formula", ArgKind::Text}};
PyObject* set_cell_formula(VmFields& vm, const MethodArgs& a) {
  // The text is the argument's own string, which the call holds while the interpreter is released.
  return enter_formulas(vm, [&] { return set_active_cell_formula(vm.state, a.u32(0), a.u32(1), a.text(2)); });
}
constexpr VmMethod kSetCellFormula{"set_cell_formula",
                                   "set_cell_formula($self, row, col, formula)\n--\n\n"
                                   "Store a formula in a cell of the active sheet and evaluate it now.\n\n"
                                   "A formula whose value is an error (=1/0, =ABS(\"x\"), =A1:A3*2) is stored with\n"
                                   "that error value, as Excel shows it. ValueError is raised, and nothing stored,\n"
                                   "only for what Excel refuses when typed (text that is no formula, a call with a\n"
                                   "wrong number of arguments) and for a budget or size limit the evaluation hits.\n\n"
                                   "An array result spills at once over the cells below and to the right, the\n"
                                   "formula's cell holding the first value; a cell in the way, or the sheet's edge,\n"
                                   "leaves #SPILL! in the formula's cell instead, and an array of no elements is\n"
                                   "#CALC! (see recalculate). The spill's cells count against max_cells and its\n"
                                   "array against max_array_elements (set_budgets).\n\n"
                                   "The evaluation runs with the interpreter released, under the Vm's timeout_ms\n"
                                   "and its cancellation: TimeoutError or RuntimeError then, and nothing stored.\n"
                                   "Ctrl-C stops it with KeyboardInterrupt.",
                                   Borrow::Exclusive, kSetFormulaParams, set_cell_formula};

// --- set_cell_formula_batch(formulas) -------------------------------------------------------------

bool batch_coordinate(PyObject* item, uint32_t& out) {
  // Accepts Python ints and their subclasses, so True counts as 1, while a float such as 1.0 is
  // refused. The range allowed is 0 to 4294967295; 4294967296 fails the UINT32_MAX test, and a
  // number too big for long long is reported through `overflow` without an exception.
  if (!PyLong_Check(item)) return false;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
  // -1 is both a legitimate result and the error mark, so the pending exception decides. It is
  // cleared because the caller raises its own TypeError about the keys.
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  if (overflow != 0 || v < 0 || v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

constexpr MethodParam kBatchParams[] = {{"formulas", ArgKind::Mapping}};
PyObject* set_cell_formula_batch(VmFields& vm, const MethodArgs& a) {
  PyObject* dict = a.object(0);
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  // Every entry is read before any is stored: a key or value of the wrong type stores nothing. The
  // texts stay owned by the dict's strings, which nothing changes while the batch is stored.
  std::vector<FormulaEntry> entries;
  std::vector<PyRef> texts;  // held while the interpreter is released: another thread may change the dict
  entries.reserve(static_cast<size_t>(PyDict_GET_SIZE(dict)));
  texts.reserve(static_cast<size_t>(PyDict_GET_SIZE(dict)));
  // PyDict_Next hands out borrowed references and needs the dict to keep its size during the walk.
  // The checks in this loop run no Python code of the caller's, and the formulas are evaluated
  // only after the walk has ended.
  while (PyDict_Next(dict, &pos, &key, &value)) {
    uint32_t row = 0, col = 0;
    if (!PyTuple_Check(key) || PyTuple_GET_SIZE(key) != 2 || !batch_coordinate(PyTuple_GET_ITEM(key, 0), row) ||
        !batch_coordinate(PyTuple_GET_ITEM(key, 1), col)) {
      PyErr_SetString(PyExc_TypeError, kMsgBatchKeys);
      return nullptr;
    }
    if (!PyUnicode_Check(value)) {
      PyErr_SetString(PyExc_TypeError, kMsgBatchValues);
      return nullptr;
    }
    Py_ssize_t len = 0;
    // The pointer leads into a UTF-8 copy cached in the string object and stays valid as long as
    // that object lives, which is what the reference in `texts` ensures. The length is passed
    // along, so a null character does not cut the text short. Null comes back for text with no
    // UTF-8 form, such as a lone surrogate, with the exception already set.
    const char* text = PyUnicode_AsUTF8AndSize(value, &len);
    if (text == nullptr) return nullptr;
    entries.push_back(FormulaEntry{row, col, std::string_view(text, static_cast<size_t>(len))});
    texts.push_back(PyRef::borrow(value));
  }
  // One edit: one undo point, and nothing stored when any formula fails.
  return enter_formulas(vm, [&] { return set_active_cell_formulas(vm.state, entries); });
}
constexpr VmMethod kSetCellFormulaBatch{"set_cell_formula_batch",
                                        "set_cell_formula_batch($self, formulas)\n--\n\n"
                                        "Store many formulas of the active sheet: {(row, col): formula}.\n\n"
                                        "One edit: one undo() takes the whole batch back, and when any key, value or\n"
                                        "formula is refused nothing is stored. Each formula is evaluated after the ones\n"
                                        "of the batch it reads, whatever the order of the dict. The deadline,\n"
                                        "cancellation and Ctrl-C stop it as they stop set_cell_formula.",
                                        Borrow::Exclusive, kBatchParams, set_cell_formula_batch};

// --- append_row(values, sheet=None) ------------------------------------------------------------

constexpr MethodParam kAppendParams[] = {{"values", ArgKind::Any}, {"sheet", ArgKind::Text, ArgDefault::none()}};
// The row is predicted for error messages, but the one that counts is returned by
// append_row_values, and both the dated cells and the result use that.
PyObject* append_row(VmFields& vm, const MethodArgs& a) {
  std::string key;
  if (!resolve_sheet_argument(vm, a.opt_text(1), key)) return nullptr;
  // A value no cell can hold is refused naming the cell it was meant for.
  const uint32_t target = append_row_target(vm.state, key);
  std::vector<Value> values;
  std::vector<DatedCell> dated;
  // When the sheet is full the target lies past the last row, so row 0 is passed and messages name
  // no cell. Columns still count from 1, which keeps the columns in `dated` right.
  if (!convert_row(a.object(0), values, vm.state.flags.workbook_date1904,
                   CellAt{target <= kMaxSheetRows ? target : 0, 1}, dated)) {
    return nullptr;
  }
  if (values.empty()) return raise_failure(PyExc_ValueError, kMsgAppendRowEmpty);
  CellEditRollback rollback(vm.state);
  auto row = append_row_values(vm.state, key, std::move(values));
  // Reached for a refusal as well as for a success, since both are ordinary return values. Only an
  // exception leaving append_row_values, such as one for exhausted memory, skips the commit and
  // leaves the rollback in force.
  rollback.commit();
  if (!row) return raise_failure(PyExc_ValueError, row.error());
  // Overwrites the predicted row, or the 0 used when there was none, with the row actually
  // written. It has to happen before the formats are given, which go by these positions.
  for (DatedCell& cell : dated) cell.row = *row;
  give_default_date_formats(vm.state.workbook, key, dated);
  return PyLong_FromUnsignedLong(*row);
}
constexpr VmMethod kAppendRow{"append_row",
                              "append_row($self, values, sheet=None)\n--\n\n"
                              "Write the values as a new row below the sheet's data; returns the row number.",
                              Borrow::Exclusive, kAppendParams, append_row};

// A method defined above reaches Python only if it is listed here. There is no null entry at the
// end, so the length of the span returned below tells where the table stops. The array is static
// because CPython keeps pointers to method definitions instead of copying them.
const std::array kCellDefs = {
    vm_method_def<kGetCell>(),          vm_method_def<kSetCell>(),           vm_method_def<kGetRange>(),
    vm_method_def<kGetRangeFormulas>(), vm_method_def<kGetCellFormula>(),    vm_method_def<kSetRange>(),
    vm_method_def<kSetCellFormula>(),   vm_method_def<kSetCellFormulaBatch>(), vm_method_def<kAppendRow>(),
};

}  // namespace

bool check_read_size(std::string_view addr, const CellRect& r) {
  // Widened to 64 bits before multiplying, because the cell count of a whole sheet does not fit in
  // 32. The limit itself is allowed: 5,000 rows by 5,000 columns make exactly 25,000,000 cells and
  // pass, while 5,001 rows make 25,005,000 and are refused.
  const uint64_t cells = (uint64_t{r.last_row} - r.first_row + 1) * (uint64_t{r.last_col} - r.first_col + 1);
  if (cells <= kMaxRangeReadCells) return true;
  raise_failure(PyExc_ValueError, fmt::format("range {} is too large to read at once {}", addr,
                                              fixed_limit_figures(fmt::format("{} cells", cells), kMaxRangeReadCells)));
  return false;
}

// Checks neither the size nor the bounds of `r`; get_range does both before it calls this.
PyObject* sheet_rect_to_lists(const VmState& state, std::string_view key, const CellRect& r, bool by_columns) {
  const WorkbookState& wb = state.workbook;
  // The cell count is passed so that SheetDateFormats can decide whether looking through the
  // sheet's formats once is worth it for a read of this size.
  const SheetDateFormats dates(wb, key, state.flags.workbook_date1904,
                               (uint64_t{r.last_row} - r.first_row + 1) * (uint64_t{r.last_col} - r.first_col + 1));
  // Large reads spanning many tiles take the values straight from the sheet, without a copy of each.
  if (!read_goes_through_tiles(r.first_row, r.first_col, r.last_row, r.last_col)) {
    return borrowed_rect_to_lists(
        size_t{r.last_row} - r.first_row + 1, size_t{r.last_col} - r.first_col + 1, by_columns,
        [&](size_t first, size_t count) {
          // `first` counts from the top of the rectangle, not of the sheet. With r.first_row 11, a
          // request for first 100 and count 50 covers sheet rows 111 to 160, the last row being
          // inclusive. A count of 0 would put the last row above the first.
          const uint32_t top = r.first_row + static_cast<uint32_t>(first);
          return borrow_value_block(wb, key, CellRect{top, r.first_col, top + static_cast<uint32_t>(count) - 1,
                                                        r.last_col});
        },
        dates, r.first_row, r.first_col);
  }
  // With `by_columns` each line is a column, from first_col rightwards, otherwise a row from
  // first_row down. The same flag must go to cell_block_to_row_lists, which uses it to find the
  // cell, and so the date format, of each value.
  auto lines = by_columns ? read_column_block(wb, key, r)
                          : read_value_block(wb, key, r.first_row, r.first_col, r.last_row, r.last_col);
  if (!lines) return raise_failure(PyExc_ValueError, lines.error());
  return cell_block_to_row_lists(*lines, dates, r.first_row, r.first_col, by_columns);
}

std::span<const PyMethodDef> vm_cell_method_defs() { return kCellDefs; }

}  // namespace vorpane::py
