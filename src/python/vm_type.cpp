/*
 * Builds the Python class Vm and creates and destroys its instances. The type is made on first
 * request from a slot list into which the joined method and property tables are placed. Instances
 * come about in two ways, from Python through the constructor or from C++ around an existing
 * VmState, and both allocate raw object memory and then construct the C++ fields in place.
 * Deallocation undoes those steps in reverse. The joined tables are static because the finished
 * type keeps pointing into them.
 */
#include "python/vm_type.h"

#include "python/arg_convert.h"
#include "python/call_args.h"
#include "python/vm_cell_methods.h"
#include "python/vm_chart_edit_methods.h"
#include "python/vm_content_methods.h"
#include "python/vm_drawing_pivot_methods.h"
#include "python/vm_filter_methods.h"
#include "python/vm_format_methods.h"
#include "python/vm_frame.h"
#include "python/vm_history_methods.h"
#include "python/run_core.h"
#include "python/vm_object.h"
#include "python/vm_run_methods.h"
#include "python/vm_save_methods.h"
#include "python/vm_sheet_methods.h"
#include "python/vm_snapshot_methods.h"
#include "python/vm_structure_methods.h"
#include "python/vm_table_methods.h"
#include "python/vm_validation_methods.h"
#include "vm/vm_state.h"

#include <vector>

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

namespace vorpane::py {
namespace {

VmObject* as_vm(PyObject* self) { return reinterpret_cast<VmObject*>(self); }

constexpr Param kNewParams[] = {{"on_msgbox"}, {"timeout_ms"}};
constexpr Signature kNewSignature{"Vm()", kNewParams};

PyObject* vm_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* argv[2];
  // argv follows the order of kNewParams: slot 0 is on_msgbox, slot 1 is timeout_ms. An omitted
  // argument is a null pointer, hence the null tests below.
  if (!match_tuple(kNewSignature, args, kwargs, argv)) return nullptr;

  std::string on_msgbox = "skip";
  if (argv[0] != nullptr && !convert_text(argv[0], on_msgbox)) {
    annotate_argument(kNewSignature.display_name, "on_msgbox");
    return nullptr;
  }
  std::optional<uint64_t> timeout;
  // None means the same as leaving the argument out: no default limit. It is accepted only here;
  // on_msgbox=None still goes through convert_text. So timeout_ms=5000 stores 5000, None stores
  // nothing, and 0 raises ValueError.
  if (argv[1] != nullptr && argv[1] != Py_None) {
    uint64_t ms = 0;
    if (!convert_u64(argv[1], ms)) {
      annotate_argument(kNewSignature.display_name, "timeout_ms");
      return nullptr;
    }
    if (ms == 0) {
      PyErr_SetString(PyExc_ValueError, kMsgTimeoutZero);
      return nullptr;
    }
    timeout = ms;
  }

  // Allocation waits until both arguments are converted, so none of the error returns above has a
  // half-built object to destroy.
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  // tp_alloc returns zeroed memory without running C++ constructors, so the fields must be
  // constructed in place before anything uses them.
  VmFields* f = new (&as_vm(self)->fields) VmFields{new_vm_state(), timeout, std::nullopt, std::nullopt};
  // Only the exact text selects the error policy; anything else, other letter cases included, skips.
  f->state.flags.on_msgbox_error = on_msgbox == "error";
  return self;
}

void vm_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // The destructor is called by hand to match the placement new; tp_free releases only the memory
  // and would leak whatever the fields own.
  as_vm(self)->fields.~VmFields();
  type->tp_free(self);
  // An instance of a heap type holds a reference to its type. It is dropped last, since tp_free is
  // read through the type.
  Py_DECREF(type);
}

// Read-only properties, each under the shared borrow.
std::vector<PyGetSetDef>& vm_getset() {
  static std::vector<PyGetSetDef> table = [] {
    std::vector<PyGetSetDef> all;
    for (auto group : {vm_run_properties(), vm_history_properties()}) {
      for (const VmProperty& p : group) {
        // The property itself travels as the closure, which lets one getter serve every entry. Its
        // address is stored, so p has to live in storage that outlasts this table. The null setter
        // makes the attribute read-only.
        all.push_back({p.name, vm_property_get, nullptr, p.doc, const_cast<VmProperty*>(&p)});
      }
    }
    all.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    return all;
  }();
  return table;
}

// Every method group's definitions, in one table with its sentinel, built once.
PyMethodDef* vm_methods() {
  static std::vector<PyMethodDef> table = [] {
    std::vector<PyMethodDef> all;
    for (auto group : {vm_run_method_defs(), vm_cell_method_defs(), vm_sheet_method_defs(), vm_history_method_defs(),
                        vm_content_method_defs(), vm_save_method_defs(), vm_format_method_defs(),
                        vm_validation_method_defs(), vm_filter_method_defs(),
                        vm_table_method_defs(), vm_structure_method_defs(),
                        vm_snapshot_method_defs(), vm_chart_edit_method_defs(),
                        vm_drawing_pivot_method_defs()}) {
      all.insert(all.end(), group.begin(), group.end());
    }
    // CPython finds the end of the table by its null name. The groups carry no sentinel of their
    // own, because one in the middle would hide the methods after it.
    all.push_back({nullptr, nullptr, 0, nullptr});
    return all;
  }();
  return table.data();
}

const char kVmDoc[] =
    "Vm(on_msgbox=\"skip\", timeout_ms=None)\n--\n\n"
    "A VBA virtual machine with its own workbook. on_msgbox=\"error\" makes a MsgBox fail\n"
    "the run; timeout_ms sets the default time limit of each run.";

PyType_Slot kVmSlots[] = {
    {Py_tp_doc, const_cast<char*>(kVmDoc)},
    {Py_tp_new, reinterpret_cast<void*>(vm_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(vm_dealloc)},
    {Py_tp_getset, nullptr},   // filled in before the type is created
    {Py_tp_methods, nullptr},  // filled in before the type is created
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE Python code cannot subclass Vm, and the immutable flag stops
// attributes from being set on the type. The text before the last dot becomes the class's
// __module__.
PyType_Spec kVmSpec = {
    "builtins.Vm", sizeof(VmObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kVmSlots,
};

ProcessOnce g_vm_type;

}  // namespace

PyObject* new_vm_object(VmState state) {
  auto* type = reinterpret_cast<PyTypeObject*>(vm_type());
  if (type == nullptr) return nullptr;
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  // This path skips vm_new, so the MsgBox policy is whatever the given state already carries.
  new (&as_vm(self)->fields) VmFields{std::move(state), std::nullopt, std::nullopt};
  return self;
}

PyObject* vm_type() {
  return g_vm_type.get([] {
    // A private copy of the slots with the method table in place: creation only reads them.
    std::vector<PyType_Slot> slots(std::begin(kVmSlots), std::end(kVmSlots));
    for (PyType_Slot& slot : slots) {
      // The tables are static vectors that no longer grow once built, so these pointers remain
      // valid for the life of the type.
      if (slot.slot == Py_tp_methods) slot.pfunc = vm_methods();
      if (slot.slot == Py_tp_getset) slot.pfunc = vm_getset().data();
    }
    PyType_Spec spec = kVmSpec;
    spec.slots = slots.data();
    return new_class_type(&spec);
  });
}

}  // namespace vorpane::py
