// Conversions of single Python arguments into C++ values, shared by every function and method.
// Each returns false with a Python exception set when the argument is not acceptable.
#pragma once

#include "python/py_ref.h"

#include <cstdint>
#include <string>

namespace vorpane::py {

// `str` or a subclass, as UTF-8.
bool convert_text(PyObject* obj, std::string& out);
// A file path: text as above without a NUL character (ValueError "embedded null character", as
// Python's own file functions say), since the operating system would end the path at the first one.
bool convert_path(PyObject* obj, std::string& out);
// An int, or an object with __index__, in the unsigned 64-bit range.
bool convert_u64(PyObject* obj, uint64_t& out);

// Whether the object is a numpy boolean scalar (numpy.bool, numpy.bool_ in older numpy), which
// is not a subclass of bool but stands for one.
bool is_numpy_bool(PyObject* obj);

// Adds the note "while processing '{name}'" to the exception being raised, so the caller can tell
// which argument failed to convert. Always returns false, for `return annotate_argument(...)`.
bool annotate_argument(const char* name);

}  // namespace vorpane::py
