/*
 * Wraps a counted cancellation flag in a Python object. Python code calls cancel() on the object,
 * while native code takes its own counted handle to the same flag through read_cancellation_flag,
 * so that handle stays valid after the object is gone. The type is created on first use and shared
 * by the whole process.
 */
#include "python/read_cancellation.h"

#include <new>

namespace vorpane::py {
namespace {

struct ReadCancellationObject {
  PyObject_HEAD
  CancellationHandle flag;
};

ReadCancellationObject* as_handle(PyObject* self) {
  return reinterpret_cast<ReadCancellationObject*>(self);
}

PyObject* read_cancellation_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
    PyErr_SetString(PyExc_TypeError, "ReadCancellation() takes no arguments");
    return nullptr;
  }
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  // tp_alloc returns zeroed memory and runs no C++ constructor, so the handle is constructed in
  // place here and destroyed by hand in dealloc.
  new (&as_handle(self)->flag) CancellationHandle(new_cancellation_flag());
  return self;
}

void read_cancellation_dealloc(PyObject* self) {
  // Each instance of a heap type holds a reference to it. The type is read before tp_free releases
  // self, and that reference is dropped last.
  PyTypeObject* type = Py_TYPE(self);
  as_handle(self)->flag.~CancellationHandle();
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* read_cancellation_cancel(PyObject* self, PyObject*) {
  as_handle(self)->flag->cancel();
  Py_RETURN_NONE;
}

PyObject* read_cancellation_get_cancelled(PyObject* self, void*) {
  return PyBool_FromLong(as_handle(self)->flag->is_cancelled());
}

PyMethodDef kCancellationMethods[] = {
    {"cancel", read_cancellation_cancel, METH_NOARGS,
     "cancel($self)\n--\n\nRequest cancellation of the work this handle was given to."},
    {nullptr, nullptr, 0, nullptr},
};

// Without a setter, assigning to `cancelled` raises AttributeError.
PyGetSetDef kCancellationGetSet[] = {
    {"cancelled", read_cancellation_get_cancelled, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char kCancellationDoc[] = "ReadCancellation()\n--\n\nCooperative cancellation handle for a workbook read, a run or a "
    "recalculation (load_workbook, open_stream, diagnose_macro and Vm.set_cancellation take it).";

PyType_Slot kCancellationSlots[] = {
    {Py_tp_doc, const_cast<char*>(kCancellationDoc)},
    {Py_tp_new, reinterpret_cast<void*>(read_cancellation_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(read_cancellation_dealloc)},
    {Py_tp_methods, kCancellationMethods},
    {Py_tp_getset, kCancellationGetSet},
    {0, nullptr},
};

PyType_Spec kCancellationSpec = {
    "builtins.ReadCancellation", sizeof(ReadCancellationObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kCancellationSlots,
};

ProcessOnce g_cancellation_type;

}  // namespace

PyObject* read_cancellation_type() {
  return g_cancellation_type.get([] { return new_class_type(&kCancellationSpec); });
}

bool is_read_cancellation(PyObject* obj) {
  PyObject* type = read_cancellation_type();
  if (type == nullptr) {
    // If the type cannot be created, obj cannot be an instance of it, so the answer is false with
    // no exception left pending.
    PyErr_Clear();
    return false;
  }
  return PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(type));
}

// The cast is unchecked: obj must already have passed is_read_cancellation.
CancellationHandle read_cancellation_flag(PyObject* obj) { return as_handle(obj)->flag; }

}  // namespace vorpane::py
