// ReadCancellation: the caller's handle on a CancellationFlag.
#pragma once

#include "python/py_ref.h"
#include "types/cancellation.h"

namespace vorpane::py {

PyObject* read_cancellation_type();
bool is_read_cancellation(PyObject* obj);
// The handle's flag; consumers keep this counted reference, never the Python object.
CancellationHandle read_cancellation_flag(PyObject* obj);

}  // namespace vorpane::py
