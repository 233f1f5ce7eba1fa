// The stream classes: StreamReader (rows of one worksheet of a large .xlsx file, read by a worker
// thread) and StreamWriter (a one-sheet .xlsx built row by row).
#pragma once

#include "python/py_ref.h"

namespace vorpane::py {

PyObject* stream_reader_type();
PyObject* stream_writer_type();

}  // namespace vorpane::py
