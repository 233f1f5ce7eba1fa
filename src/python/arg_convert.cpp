#include "python/arg_convert.h"

#include <fmt/format.h>

#include <cstring>

namespace vorpane::py {

namespace {

// What the wrong-type message of an argument starts with until the function and the parameter are
// named in front of it (annotate_argument).
constexpr std::string_view kMustBe = "must be ";

const char* type_name_of(PyObject* obj) { return obj == Py_None ? "None" : Py_TYPE(obj)->tp_name; }

}  // namespace

bool argument_type_error(const char* expected, PyObject* obj) {
  PyErr_Format(PyExc_TypeError, "must be %s, not %s", expected, type_name_of(obj));
  return false;
}

bool convert_text(PyObject* obj, std::string& out) {
  if (!PyUnicode_Check(obj)) return argument_type_error("str", obj);
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &len);
  if (utf8 == nullptr) return false;
  out.assign(utf8, static_cast<size_t>(len));
  return true;
}

bool convert_path(PyObject* obj, std::string& out) {
  if (!PyUnicode_Check(obj) && !PyBytes_Check(obj) && !PyObject_HasAttrString(obj, "__fspath__")) {
    return argument_type_error("str, bytes or os.PathLike", obj);
  }
  PyRef fs_path = PyRef::steal(PyOS_FSPath(obj));
  if (!fs_path) return false;
  // The name's bytes as the file system takes them: a str is encoded as Python's own file
  // functions encode it (so a name that is not UTF-8, decoded with surrogateescape, comes back).
  PyRef bytes = PyUnicode_Check(fs_path.get()) ? PyRef::steal(PyUnicode_EncodeFSDefault(fs_path.get()))
                                               : std::move(fs_path);
  if (!bytes) return false;
  char* data = nullptr;
  Py_ssize_t len = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &len) != 0) return false;
  out.assign(data, static_cast<size_t>(len));
  if (out.find('\0') != std::string::npos) {
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return false;
  }
  return true;
}

bool convert_u64(PyObject* obj, uint64_t& out) {
  // An int is its own index: most calls skip the new reference the protocol hands back.
  PyRef index;
  if (!PyLong_CheckExact(obj)) {
    if (!PyIndex_Check(obj)) return argument_type_error("int", obj);
    index = PyRef::steal(PyNumber_Index(obj));
    if (!index) return false;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(index ? index.get() : obj);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = v;
  return true;
}

bool annotate_argument(const char* function, const char* name) {
  PyObject* exc = PyErr_GetRaisedException();
  if (exc == nullptr) return false;
  if (PyErr_GivenExceptionMatches(exc, PyExc_TypeError)) {
    // A wrong type from the conversions above: named as CPython's own functions name it.
    PyRef text = PyRef::steal(PyObject_Str(exc));
    const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    if (utf8 != nullptr && std::string_view(utf8).starts_with(kMustBe)) {
      const std::string message = fmt::format("{} argument '{}' {}", function, name, utf8);
      PyRef named = PyRef::steal(PyObject_CallFunction(PyExc_TypeError, "s", message.c_str()));
      if (named) {
        Py_DECREF(exc);
        exc = named.release();
      }
    }
    PyErr_Clear();
  }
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
