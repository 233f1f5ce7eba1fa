#include "python/py_build.h"

namespace vorpane::py {

PyObject* dict_of(std::span<const std::pair<const char*, PyObject*>> items) {
  PyRef dict = PyRef::steal(PyDict_New());
  bool ok = static_cast<bool>(dict);
  for (const auto& [name, value] : items) {
    PyRef owned = PyRef::steal(value);
    ok = ok && owned && PyDict_SetItemString(dict.get(), name, owned.get()) == 0;
  }
  return ok ? dict.release() : nullptr;
}

}  // namespace vorpane::py
