#include "python/arg_convert.h"

#include <fmt/format.h>

#include <cstring>

namespace vorpane::py {

bool convert_text(PyObject* obj, std::string& out) {
  if (!PyUnicode_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "expected str, got %s", Py_TYPE(obj)->tp_name);
    return false;
  }
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &len);
  if (utf8 == nullptr) return false;
  out.assign(utf8, static_cast<size_t>(len));
  return true;
}

bool convert_path(PyObject* obj, std::string& out) {
  if (!convert_text(obj, out)) return false;
  if (out.find('\0') != std::string::npos) {
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return false;
  }
  return true;
}

bool convert_u64(PyObject* obj, uint64_t& out) {
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) return false;
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = v;
  return true;
}

bool annotate_argument(const char* name) {
  PyObject* exc = PyErr_GetRaisedException();
  if (exc == nullptr) return false;
  std::string note = fmt::format("while processing '{}'", name);
  PyRef result = PyRef::steal(PyObject_CallMethod(exc, "add_note", "s", note.c_str()));
  if (!result) {
    // The original failure matters more than the note that could not be attached.
    PyErr_Clear();
  }
  PyErr_SetRaisedException(exc);
  return false;
}

bool is_numpy_bool(PyObject* obj) {
  const char* name = Py_TYPE(obj)->tp_name;
  return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

}  // namespace vorpane::py
