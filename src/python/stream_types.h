// The stream classes: StreamReader (rows of one worksheet of a large .xlsx file, read by a worker
// thread) and StreamWriter (a one-sheet .xlsx built row by row).
#pragma once

#include "python/py_ref.h"

namespace vorpane::py {

inline constexpr char kMsgRowsZero[] = "max_rows must be greater than zero";
inline constexpr char kMsgColumnsZero[] = "max_columns must be greater than zero";

PyObject* stream_reader_type();
PyObject* stream_writer_type();

// create_stream(path, max_pending_bytes=None, max_rows=None, max_columns=None) and
// create_stream_bounded(path, *, max_row_bytes, max_work_bytes, max_rows, max_columns).
// open_stream(path, sheet=None, include_row_numbers=False, max_rows=None, max_row_bytes=None,
// max_columns=None, timeout_ms=None, cancellation=None).
PyObject* open_stream(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* create_stream(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* create_stream_bounded(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace vorpane::py
