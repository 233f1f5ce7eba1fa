#include "python/vm_errors.h"

#include "types/stack_guard.h"
#include "workbook/sheet_registry.h"
#include "workbook/tile_cache.h"

namespace vorpane::py {
namespace {

ProcessOnce g_invariant_error;

}  // namespace

PyObject* invariant_error_type() {
  return g_invariant_error.get([] {
    return PyErr_NewExceptionWithDoc("vorpane.InvariantBroken",
                                     "Raised when an internal invariant of a Vm breaks.", PyExc_BaseException,
                                     nullptr);
  });
}

bool is_internal_invariant_message(std::string_view message) {
  return message == kMsgActiveSheetMissing ||
         message == kMsgTilesMissingAtServe;
}

PyObject* raise_failure(PyObject* type, std::string_view message) {
  if (is_internal_invariant_message(message)) {
    type = invariant_error_type();
    if (type == nullptr) return nullptr;
  } else if (message == kMsgNotEnoughStack) {
    type = PyExc_RuntimeError;
  }
  PyRef text = PyRef::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

}  // namespace vorpane::py
