#include "python/vm_type.h"

#include "python/arg_convert.h"
#include "python/call_args.h"
#include "vm/vm_state.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

namespace vorpane::py {
namespace {

struct VmFields {
  VmState state;
  std::optional<uint64_t> default_timeout_ms;  // never 0
  std::optional<std::string> last_outcome;
  // 0 = free, all bits set = held exclusively, n = held by n shared borrows.
  std::atomic<uintptr_t> borrow{0};
};

struct VmObject {
  PyObject_HEAD
  VmFields fields;
};

VmObject* as_vm(PyObject* self) { return reinterpret_cast<VmObject*>(self); }

constexpr Param kNewParams[] = {{"on_msgbox"}, {"timeout_ms"}};
constexpr Signature kNewSignature{"Vm()", kNewParams};

PyObject* vm_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* argv[2];
  if (!match_tuple(kNewSignature, args, kwargs, argv)) return nullptr;

  std::string on_msgbox = "skip";
  if (argv[0] != nullptr && !convert_text(argv[0], on_msgbox)) {
    annotate_argument("on_msgbox");
    return nullptr;
  }
  std::optional<uint64_t> timeout;
  if (argv[1] != nullptr && argv[1] != Py_None) {
    uint64_t ms = 0;
    if (!convert_u64(argv[1], ms)) {
      annotate_argument("timeout_ms");
      return nullptr;
    }
    if (ms == 0) {
      PyErr_SetString(PyExc_ValueError, "timeout_ms must be greater than zero");
      return nullptr;
    }
    timeout = ms;
  }

  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  VmFields* f = new (&as_vm(self)->fields) VmFields{new_vm_state(), timeout, std::nullopt};
  // Only the exact text selects the error policy; anything else, other letter cases included, skips.
  f->state.flags.on_msgbox_error = on_msgbox == "error";
  return self;
}

void vm_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  as_vm(self)->fields.~VmFields();
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* vm_get_last_termination_class(PyObject* self, void*) {
  const auto& outcome = as_vm(self)->fields.last_outcome;
  if (!outcome) Py_RETURN_NONE;
  return PyUnicode_FromStringAndSize(outcome->data(), static_cast<Py_ssize_t>(outcome->size()));
}

PyGetSetDef kGetSet[] = {
    {"last_termination_class", vm_get_last_termination_class, nullptr,
     "Outcome of the last run (\"success\", \"runtime_error\", ...), or None before any run.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char kDoc[] =
    "Vm(on_msgbox=\"skip\", timeout_ms=None)\n--\n\n"
    "A VBA virtual machine with its own workbook. on_msgbox=\"error\" makes a MsgBox fail\n"
    "the run; timeout_ms sets the default time limit of each run.";

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_new, reinterpret_cast<void*>(vm_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(vm_dealloc)},
    {Py_tp_getset, kGetSet},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "builtins.Vm", sizeof(VmObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots,
};

ProcessOnce g_type;

}  // namespace

PyObject* vm_type() {
  return g_type.get([] { return new_class_type(&kSpec); });
}

}  // namespace vorpane::py
