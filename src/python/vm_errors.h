// Turning failure messages of the operations into Python exceptions.
#pragma once

#include "python/py_ref.h"

#include <string_view>

namespace vorpane::py {

// The exception for a broken internal invariant outside loads, diagnoses and streams: it derives
// from BaseException directly, so ordinary `except Exception` handlers do not swallow it.
PyObject* invariant_error_type();

// Raises `type` with the message unchanged, unless the message names a broken internal invariant,
// which is raised as the invariant error instead, or says that the thread's stack has too little
// room (no fault of the input, whatever step refused it), which is raised as RuntimeError. Always
// returns nullptr.
PyObject* raise_failure(PyObject* type, std::string_view message);
bool is_internal_invariant_message(std::string_view message);

}  // namespace vorpane::py
