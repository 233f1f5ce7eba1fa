#include "python/vm_sheet_methods.h"

#include "python/value_convert.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/vm_recalc.h"

#include <array>

namespace vorpane::py {
namespace {

PyObject* new_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* none() { Py_RETURN_NONE; }

// --- recalculate() ---------------------------------------------------------------------------------

PyObject* recalculate(VmFields& vm, const MethodArgs&) {
  if (auto ok = vm_recalculate(vm.state); !ok) return raise_failure(PyExc_RuntimeError, ok.error());
  return none();
}
constexpr VmMethod kRecalculate{"recalculate",
                                "recalculate($self)\n--\n\n"
                                "Re-evaluate every stored formula in dependency order.",
                                Borrow::Exclusive, {}, recalculate};

// --- get_sheet(name) -----------------------------------------------------------------------------

constexpr MethodParam kNameParam[] = {{"name", ArgKind::Text}};
PyObject* get_sheet(VmFields& vm, const MethodArgs& a) {
  const SheetCells* cells = find_sheet_cells(vm.state.workbook, a.text(0));
  if (cells == nullptr) return PyDict_New();  // no such sheet: nothing to show
  return sheet_cells_dict(*cells);
}
constexpr VmMethod kGetSheet{"get_sheet",
                             "get_sheet($self, name)\n--\n\n"
                             "The cells of a sheet as {(row, col): value}; empty when no sheet has the name.",
                             Borrow::Shared, kNameParam, get_sheet};

// --- set_sheet(name, index=None) -------------------------------------------------------------------

constexpr MethodParam kSetSheetParams[] = {{"name", ArgKind::Text}, {"index", ArgKind::U64, ArgDefault::none()}};
PyObject* set_sheet(VmFields& vm, const MethodArgs& a) {
  std::optional<size_t> position;
  if (a.given(1)) position = static_cast<size_t>(std::min<uint64_t>(a.u64(1), SIZE_MAX));
  add_sheet(vm.state.workbook, a.text(0), position);
  if (auto ok = activate_sheet(vm.state, a.text(0)); !ok) return raise_failure(PyExc_ValueError, ok.error());
  return none();
}
constexpr VmMethod kSetSheet{"set_sheet",
                             "set_sheet($self, name, index=None)\n--\n\n"
                             "Create the sheet when it does not exist (at tab position index), and make it "
                             "the active sheet.",
                             Borrow::Exclusive, kSetSheetParams, set_sheet};

// --- sheet_names() / active_sheet() ----------------------------------------------------------------

PyObject* sheet_names(VmFields& vm, const MethodArgs&) {
  const auto keys = sorted_sheet_keys(vm.state.workbook);
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(keys.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < keys.size(); ++i) {
    PyObject* s = new_str(keys[i]);
    if (s == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}
constexpr VmMethod kSheetNames{"sheet_names",
                               "sheet_names($self)\n--\n\n"
                               "The sheet keys (lower-cased names), sorted.",
                               Borrow::Shared, {}, sheet_names};

PyObject* active_sheet(VmFields& vm, const MethodArgs&) { return new_str(vm.state.workbook.active_sheet); }
constexpr VmMethod kActiveSheet{"active_sheet",
                                "active_sheet($self)\n--\n\n"
                                "The key (lower-cased name) of the active sheet.",
                                Borrow::Shared, {}, active_sheet};

// --- set_sheet_named_range(sheet, name, address) ----------------------------------------------------

constexpr MethodParam kNamedRangeParams[] = {
    {"sheet", ArgKind::Text}, {"name", ArgKind::Text}, {"address", ArgKind::Text}};
PyObject* set_named_range(VmFields& vm, const MethodArgs& a) {
  if (auto ok = set_sheet_named_range(vm.state, a.text(0), a.text(1), a.text(2)); !ok) {
    return raise_failure(PyExc_ValueError, ok.error());
  }
  return none();
}
constexpr VmMethod kSetSheetNamedRange{"set_sheet_named_range",
                                       "set_sheet_named_range($self, sheet, name, address)\n--\n\n"
                                       "Define a sheet-local name for an A1 address.",
                                       Borrow::Exclusive, kNamedRangeParams, set_named_range};

const std::array kDefs = {
    vm_method_def<kRecalculate>(), vm_method_def<kGetSheet>(),    vm_method_def<kSetSheet>(),
    vm_method_def<kSheetNames>(),  vm_method_def<kActiveSheet>(), vm_method_def<kSetSheetNamedRange>(),
};

}  // namespace

std::span<const PyMethodDef> vm_sheet_method_defs() { return kDefs; }

}  // namespace vorpane::py
