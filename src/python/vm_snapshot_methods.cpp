/*
 * Builds one Python dict that describes the whole workbook: settings, names, merges, hidden lines
 * and cell values, with formulas and dependency records on request. The entry function reads the
 * state through const references, works out the sorted sheet keys once and uses that list for
 * every per-sheet dict. Small builders turn native records into new Python objects, and
 * OrderedDict collects them as key and value pairs. A failure travels as nullptr or false through
 * chains of &&, so the first one ends the build and the references gathered so far are dropped.
 */
#include "python/vm_snapshot_methods.h"
#include "python/run_core.h"
#include "python/bounded_work.h"

#include "python/interrupt_scope.h"
#include "python/py_build.h"
#include "python/value_convert.h"
#include "python/vm_frame.h"
#include "python/vm_sheet_methods.h"
#include "formula/dependency_report.h"
#include "vm/workbook_ops/table_references.h"
#include "types/address.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/defined_names.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane::py {
namespace {

// The snapshot is an external format: its key names, their order and the value forms are fixed,
// and every container in it is new, so a caller changing it never reaches the Vm.
constexpr int kSnapshotSchemaVersion = 1;

// A dict with keys in the order they are added. Building stops at the first value that fails (its
// exception set), so no further Python object is made with an exception pending.
class OrderedDict {
 public:
  // The reserve only saves reallocations. A snapshot with both flags set adds 17 entries, so the
  // vector simply grows once more.
  OrderedDict() { items_.reserve(16); }
  // Releases the values of a build given up halfway. After finish() the vector is empty and
  // nothing is left to release.
  ~OrderedDict() {
    for (auto& [key, value] : items_) Py_XDECREF(value);
  }
  // A copy would hold the same references without owning them, and the two destructors would
  // release each value twice.
  OrderedDict(const OrderedDict&) = delete;
  OrderedDict& operator=(const OrderedDict&) = delete;

  // Takes the reference; false when the value failed.
  bool add(const char* key, PyObject* value) {
    // Callers join add() calls with &&, so a false here also keeps the argument of the next call
    // from being evaluated.
    if (value == nullptr) return false;
    // Only the key's pointer is stored, so a key must outlive finish(). The callers pass string
    // literals.
    items_.emplace_back(key, value);
    return true;
  }
  PyObject* finish() {
    // The pairs are moved out before dict_of takes their references. Otherwise the destructor
    // would release them a second time.
    std::vector<std::pair<const char*, PyObject*>> items;
    items.swap(items_);
    return dict_of(items);  // takes every reference
  }

 private:
  std::vector<std::pair<const char*, PyObject*>> items_;
};

// Gives a new (row, col) tuple to use as a dict key. PyTuple_SET_ITEM takes over each number's
// reference, and an early return lets the PyRef free the tuple even while a slot is still empty.
PyObject* cell_position(uint32_t row, uint32_t col) {
  PyRef key = PyRef::steal(PyTuple_New(2));
  if (!key) return nullptr;
  PyObject* r = PyLong_FromUnsignedLong(row);
  if (r == nullptr) return nullptr;
  PyTuple_SET_ITEM(key.get(), 0, r);
  PyObject* c = PyLong_FromUnsignedLong(col);
  if (c == nullptr) return nullptr;
  PyTuple_SET_ITEM(key.get(), 1, c);
  return key.release();
}

// The value is built only once the key was.
template <class Value>
bool set_item(PyObject* dict, PyObject* key, Value build_value) {
  // Takes the key's reference whether or not the call succeeds. PyDict_SetItem adds references of
  // its own, so both PyRefs still drop theirs at the end.
  PyRef k = PyRef::steal(key);
  if (!k) return false;
  PyRef v = PyRef::steal(build_value());
  return v && PyDict_SetItem(dict, k.get(), v.get()) == 0;
}

// A dict with one entry per sheet key, in the given (ascending) order, each value built by `build`.
template <class Build>
PyObject* per_sheet(const std::vector<SheetKey>& keys, Build build) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const SheetKey& key : keys) {
    // One failed entry gives up the whole dict: the PyRef frees what was filled in, and the caller
    // sees nullptr with the exception still set.
    if (!set_item(dict.get(), new_str(key), [&] { return build(key); })) return nullptr;
  }
  return dict.release();
}

// A sheet missing from the map gives an empty list rather than an error, so each sheet has an
// entry in the result even when it has no such items.
template <class T, class Text>
PyObject* text_list(const PerSheet<std::vector<T>>& map, std::string_view key, Text text) {
  auto it = map.find(key);
  if (it == map.end()) return PyList_New(0);
  const std::vector<T>& items = it->second;
  return list_of(items.size(), [&](size_t i) { return new_str(text(items[i])); });
}

// Writes each hidden interval as one "first:last" text. Rows 2 to 4 become "2:4", the same numbers
// as columns become "B:D", and a single row 5 becomes "5:5". A sheet without an entry gives an
// empty list.
PyObject* interval_list(const PerSheet<HiddenAxes>& map, std::string_view key, bool columns) {
  auto it = map.find(key);
  if (it == map.end()) return PyList_New(0);
  const std::vector<AxisInterval>& items = columns ? it->second.cols : it->second.rows;
  return list_of(items.size(), [&](size_t i) {
    const AxisInterval& line = items[i];
    return new_str(columns ? fmt::format("{}:{}", column_letters(line.first), column_letters(line.last))
                           : fmt::format("{}:{}", line.first, line.last));
  });
}

// Maps (row, col) to formula text for one sheet, holding only the cells that have a formula.
PyObject* formula_dict(const SheetCells& cells) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  bool ok = true;
  SignalPoll signals;
  cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
    // The callback returns nothing, so it can't end the walk. Once ok is false the remaining calls
    // do no work, which keeps Python calls from being made with an exception pending.
    if (ok) ok = signals.counted() && set_item(dict.get(), cell_position(row, col), [&] { return formula_text_to_python(text); });
  });
  return ok ? dict.release() : nullptr;
}

// A cell target uses only the first row and column and reads like "B3". Any other kind is written
// from all four bounds, so rows 1 to 3 of columns 1 to 2 read "A1:B3".
PyObject* dependency_record(const FormulaDependency& d) {
  const bool cell = d.target_kind == kTargetKindCell;
  const std::string target = cell ? cell_a1_text(d.target_first_row, d.target_first_col)
                                  : range_a1_text(CellRect{d.target_first_row, d.target_first_col,
                                                           d.target_last_row, d.target_last_col});
  OrderedDict out;
  if (!out.add("sheet", new_str(d.sheet)) || !out.add("address", new_str(cell_a1_text(d.row, d.col))) ||
      !out.add("target_sheet", new_str(d.target_sheet)) || !out.add("target_kind", new_str(d.target_kind)) ||
      !out.add("target_address", new_str(target))) {
    return nullptr;
  }
  return out.finish();
}

PyObject* diagnostic_record(const DependencyDiagnostic& d) {
  OrderedDict out;
  if (!out.add("sheet", new_str(d.sheet)) || !out.add("address", new_str(cell_a1_text(d.row, d.col))) ||
      !out.add("kind", new_str(d.kind)) || !out.add("detail", new_str(d.detail))) {
    return nullptr;
  }
  return out.finish();
}

PyObject* candidate_record(const DependencyCandidate& c) {
  OrderedDict out;
  if (!out.add("sheet", new_str(c.sheet)) || !out.add("address", new_str(cell_a1_text(c.row, c.col))) ||
      !out.add("kind", new_str(c.kind))) {
    return nullptr;
  }
  return out.finish();
}

// Takes a plain function pointer, so each record type is paired with its builder at compile time.
template <class T>
PyObject* record_list(const std::vector<T>& records, PyObject* (*build)(const T&)) {
  return list_of(records.size(), [&](size_t i) { return build(records[i]); });
}

// --- snapshot(include_formulas=False, include_dependencies=False) --------------------------------

constexpr MethodParam kSnapshotParams[] = {{"include_formulas", ArgKind::Flag, ArgDefault::of(false)},
                                           {"include_dependencies", ArgKind::Flag, ArgDefault::of(false)}};
PyObject* snapshot(VmFields& vm, const MethodArgs& a) {
  const VmState& state = vm.state;
  const WorkbookState& wb = state.workbook;
  // These keys fix the order of the per-sheet dicts, which is ascending by key. The workbook's own
  // sheet order is found only in the sheet_order entry.
  const std::vector<SheetKey> keys = sorted_sheet_keys(wb);

  auto sheet_dict = [&](auto build) { return per_sheet(keys, build); };
  OrderedDict out;
  bool ok = out.add("schema_version", PyLong_FromLong(kSnapshotSchemaVersion)) &&
            out.add("active_sheet", new_str(wb.active_sheet)) &&
            out.add("sheet_order",
                    list_of(wb.sheet_order.size(), [&](size_t i) { return new_str(wb.sheet_order[i]); })) &&
            out.add("defined_names", defined_names_dict(vm)) &&
            out.add("merged_ranges", sheet_dict([&](const SheetKey& key) {
                      return text_list(wb.merged_ranges, key, [](const CellRect& r) { return range_a1_text(r); });
                    })) &&
            out.add("hidden_rows",
                    sheet_dict([&](const SheetKey& key) { return interval_list(wb.hidden_intervals, key, false); })) &&
            out.add("hidden_columns",
                    sheet_dict([&](const SheetKey& key) { return interval_list(wb.hidden_intervals, key, true); })) &&
            out.add("sheet_states", sheet_dict([&](const SheetKey& key) {
                      // Visibility is looked up with a fallback: a sheet without an entry counts
                      // as Visible.
                      auto it = wb.sheet_visibility.find(key);
                      const SheetState s = it == wb.sheet_visibility.end() ? SheetState::Visible : it->second;
                      return new_str(sheet_state_text(s));
                    })) &&
            out.add("calculation_mode", new_str(state.flags.calculation_suspended ? "manual" : "automatic")) &&
            out.add("workbook_date1904", PyBool_FromLong(state.flags.workbook_date1904 ? 1 : 0)) &&
            out.add("sheets", sheet_dict([&](const SheetKey& key) {
              return sheet_cells_dict(wb.sheets.at(key), SheetDateFormats(wb, key, state.flags.workbook_date1904, wb.sheets.at(key).size()));
            }));
  if (ok && a.flag(0)) {
    // The "formulas" key is absent when the flag is off, not present and empty. The same holds for
    // the five dependency keys below.
    ok = out.add("formulas", sheet_dict([&](const SheetKey& key) { return formula_dict(wb.sheets.at(key)); }));
  }
  if (ok && a.flag(1)) {
    // Every formula is parsed once for all five entries: work that follows the formulas' size, so a
    // bounded read, as the names are.
    const std::optional<DependencyReport> made = run_bounded_read(vm, [&] {
      // The table ranges are handed over by pointer and live only inside this closure. No Python
      // object is made here; the records are built after the bounded read has returned.
      const StructuredReferenceMap tables = table_reference_ranges(table_reference_map(wb));
      return dependency_report(wb.sheets, &wb.formula.computed_cycles, &tables);
    });
    // No report means the read failed. Returning here lets the destructor of out release the
    // entries already added.
    if (!made) return nullptr;
    const DependencyReport& report = *made;
    ok = out.add("dependencies", record_list(report.dependencies, dependency_record)) &&
         out.add("dependency_diagnostics", record_list(report.diagnostics, diagnostic_record)) &&
         out.add("has_formula_cycle", PyBool_FromLong(report.has_formula_cycle ? 1 : 0)) &&
         out.add("input_candidates", record_list(report.input_candidates, candidate_record)) &&
         out.add("output_candidates", record_list(report.output_candidates, candidate_record));
  }
  return ok ? out.finish() : nullptr;
}
// CPython reads the signature from the text before "--", so the defaults written there must be
// kept equal to those in kSnapshotParams by hand.
constexpr VmMethod kSnapshot{"snapshot",
                             "snapshot($self, include_formulas=False, include_dependencies=False)\n--\n\n"
                             "A new read-only picture of the workbook as dicts and lists (schema_version 1).\n\n"
                             "The defined names and the dependency report run under the Vm's default timeout\n"
                             "and its cancellation: TimeoutError or RuntimeError (KeyboardInterrupt for Ctrl-C).",
                             Borrow::Shared, kSnapshotParams, snapshot};

// CPython keeps pointers to method definitions instead of copying them, so the array needs static
// storage.
const std::array kSnapshotDefs = {vm_method_def<kSnapshot>()};

}  // namespace

std::span<const PyMethodDef> vm_snapshot_method_defs() { return kSnapshotDefs; }

}  // namespace vorpane::py
