// Conversions of single Python arguments into C++ values, shared by every function and method.
// Each returns false with a Python exception set when the argument is not acceptable.
#pragma once

#include "python/py_ref.h"

#include <cstdint>
#include <string>

namespace vorpane::py {

// Raises TypeError "must be {expected}, not {type}" (None named as such); annotate_argument puts
// the function and the parameter in front. Always returns false.
bool argument_type_error(const char* expected, PyObject* obj);

// `str` or a subclass, as UTF-8.
bool convert_text(PyObject* obj, std::string& out);
// A file path: `str`, `bytes` or an os.PathLike, as the bytes the file system takes (a str encoded
// with the file-system encoding), without a NUL character (ValueError "embedded null character",
// as Python's own file functions say), since the operating system would end the path there.
bool convert_path(PyObject* obj, std::string& out);
// An int, or an object with __index__, in the unsigned 64-bit range.
bool convert_u64(PyObject* obj, uint64_t& out);

// Whether the object is a numpy boolean scalar (numpy.bool, numpy.bool_ in older numpy), which
// is not a subclass of bool but stands for one.
bool is_numpy_bool(PyObject* obj);

// Adds the note "while processing '{name}'" to the exception being raised, so the caller can tell
// which argument failed to convert; a wrong type (argument_type_error) becomes "{function} argument
// '{name}' must be str, not None" as CPython words it. `function` is the call's display name
// ("load_workbook()"). Always returns false, for `return annotate_argument(...)`.
bool annotate_argument(const char* function, const char* name);

}  // namespace vorpane::py
