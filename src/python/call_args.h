// Matching a call's positional and keyword arguments to a declared parameter list, with the
// argument-list TypeError messages every function and method of the module shares.
#pragma once

#include "python/py_ref.h"

#include <span>

namespace vorpane::py {

struct Param {
  const char* name;
  bool required = false;      // no default: must be passed
  bool keyword_only = false;  // after the '*' of the text signature
};

struct Signature {
  const char* display_name;  // "load_workbook()" or "Vm.run()": the prefix of every message
  std::span<const Param> params;
};

// Fills out[i] (one slot per parameter) with a borrowed reference, or nullptr when not passed.
// Returns false with TypeError set when the arguments do not match.
bool match_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** out);
bool match_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

}  // namespace vorpane::py
