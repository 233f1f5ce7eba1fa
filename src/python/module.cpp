// The module's entry point: multi-phase initialisation that registers the public names in a fixed
// order and records each in __all__.
#include "python/py_ref.h"

#include "python/excel_error.h"
#include "python/formula_warning.h"
#include "python/interrupt_scope.h"
#include "python/module_functions.h"
#include "python/read_cancellation.h"
#include "python/stream_types.h"
#include "python/vm_type.h"

#include "formula/formula_cell_place.h"

namespace vorpane::py {
namespace {

ProcessOnce g_internal_error;

PyObject* create_internal_error_type() {
  return PyErr_NewExceptionWithDoc("vorpane.InternalError",
                                   "Raised when an internal invariant of vorpane breaks.",
                                   PyExc_RuntimeError, nullptr);
}

// Appends `name` to the module's __all__ (creating the list on first use), then sets the attribute.
bool register_name(PyObject* module, const char* name, PyObject* obj) {
  PyObject* all = nullptr;
  if (PyObject_GetOptionalAttrString(module, "__all__", &all) < 0) return false;
  PyRef all_ref = PyRef::steal(all);
  if (!all_ref) {
    all_ref = PyRef::steal(PyList_New(0));
    if (!all_ref || PyObject_SetAttrString(module, "__all__", all_ref.get()) < 0) return false;
  }
  PyRef name_obj = PyRef::steal(PyUnicode_FromString(name));
  if (!name_obj || PyList_Append(all_ref.get(), name_obj.get()) < 0) return false;
  return PyModule_AddObjectRef(module, name, obj) == 0;
}

bool add_internal_error_type(PyObject* module) {
  PyObject* type = g_internal_error.get(create_internal_error_type);
  return type != nullptr && register_name(module, "InternalError", type);
}

// A module loaded at run time may get its thread-local storage, and the C++ runtime's (where each
// thread keeps its exception state), allocated at first use in a thread. A first std::bad_alloc
// thrown once memory has run out would then find no memory for that storage and abort the whole
// process instead of raising MemoryError. Both are put in place here, while memory is plentiful.
void settle_thread_local_storage() {
  try {
    throw 0;
  } catch (int) {
  }
  static_cast<void>(current_formula_cell());
}

int module_exec(PyObject* module) {
  settle_thread_local_storage();
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "vorpane: module initialisation needs a module object");
    return -1;
  }
  if (!prepare_interrupt_routing()) return -1;
  struct ClassEntry {
    const char* name;
    PyObject* (*type)();
  };
  static constexpr ClassEntry kClasses[] = {
      {"StreamReader", stream_reader_type}, {"StreamWriter", stream_writer_type},
      {"ExcelError", excel_error_type},     {"ReadCancellation", read_cancellation_type},
      {"Vm", vm_type},
  };
  for (const ClassEntry& entry : kClasses) {
    PyObject* type = entry.type();
    if (type == nullptr || !register_name(module, entry.name, type)) return -1;
  }
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  for (PyMethodDef& def : module_function_defs()) {
    PyRef fn = PyRef::steal(PyCFunction_NewEx(&def, module, module_name.get()));
    if (!fn || !register_name(module, def.ml_name, fn.get())) return -1;
  }
  if (!add_internal_error_type(module)) return -1;
  PyObject* warning = unsupported_formula_warning_type();
  return warning != nullptr && register_name(module, "UnsupportedFormulaWarning", warning) ? 0 : -1;
}

PyModuleDef_Slot kModuleSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

constexpr char kModuleDoc[] =
    "A headless spreadsheet engine with a VBA interpreter.\n"
    "\n"
    "Load .xlsx, .xlsm and .ods workbooks (load_workbook) or start an empty one (Vm()), set and read\n"
    "cells and formulas, recalculate() them as Excel would, run VBA macros against an emulated Excel\n"
    "object model under time and size budgets (Vm.run, run_macro), edit and save the workbook\n"
    "(save_workbook), stream large sheets (open_stream, create_stream) and diagnose a failing macro as\n"
    "JSON (diagnose_macro).\n"
    "\n"
    "The README of the project says what the module does and, in \"What it does not do\", what it\n"
    "refuses; vorpane.pyi beside the module gives every signature.";

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "vorpane", kModuleDoc, 0, nullptr, kModuleSlots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vorpane::py

PyMODINIT_FUNC PyInit_vorpane() { return PyModuleDef_Init(&vorpane::py::kModule); }
