/*
 * Turns operation outcomes and named values into Python results, where nullptr means failure.
 */
#include "python/py_build.h"

#include "python/vm_errors.h"

namespace vorpane::py {

PyObject* none_or_value_error(const Result<void>& outcome) {
  if (!outcome) return raise_failure(PyExc_ValueError, outcome.error());
  Py_RETURN_NONE;
}

PyObject* dict_of(std::span<const std::pair<const char*, PyObject*>> items) {
  PyRef dict = PyRef::steal(PyDict_New());
  bool ok = static_cast<bool>(dict);
  // No early exit after a failure: the remaining values must still be taken over and released.
  for (const auto& [name, value] : items) {
    PyRef owned = PyRef::steal(value);
    ok = ok && owned && PyDict_SetItemString(dict.get(), name, owned.get()) == 0;
  }
  return ok ? dict.release() : nullptr;
}

}  // namespace vorpane::py
