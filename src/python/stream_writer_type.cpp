// class StreamWriter: a one-sheet .xlsx file written row by row. The admission limits are checked
// here, item by item, as the row's values are taken from the caller's iterable; a refused row
// leaves the writer as it was. The file itself is the writer layer's StreamSheetFile.
//
// Ctrl-C: while a row's values are taken, a pending signal refuses the row (KeyboardInterrupt, the
// writer as it was); while a long row is written or the file completed, it stops the writing at
// its next piece, and the writer is closed with its temporary file deleted, as after any failed
// write: the target is left as it was, never a half-written workbook.
#include "python/arg_convert.h"
#include "python/call_args.h"
#include "python/interrupt_scope.h"
#include "python/released_interpreter.h"
#include "python/stream_types.h"
#include "python/value_convert.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "python/py_build.h"
#include "types/limit_message.h"
#include "writer/stream_sheet_writer.h"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace vorpane::py {
namespace {

constexpr uint64_t kDefaultMaxPendingBytes = 67108864;
// What a value of the row being taken holds: its slot, and a text's bytes out of line.
constexpr uint64_t kHeldValueBytes = sizeof(Value);
// The work of writing a value, which decides when a row is long enough to be written with the
// interpreter released and Ctrl-C routed to it; it bounds no memory.
constexpr uint64_t kCellWorkBytes = 56;
constexpr uint64_t kBoundedMaxRows = 1048576;
constexpr uint64_t kBoundedMaxColumns = 16384;
constexpr int64_t kBoundedDefaultRowBytes = 16777216;
constexpr int64_t kBoundedDefaultWorkBytes = 1073741824;

constexpr char kMsgPendingZero[] = "max_pending_bytes must be greater than zero";
constexpr char kMsgBoundedBytesZero[] = "max_row_bytes and max_work_bytes must be greater than zero";
constexpr char kMsgBoundedShape[] = "bounded writer requires 1..1048576 rows and 1..16384 columns";
constexpr char kMsgWriterClosed[] = "stream writer is closed";
// Each followed by the figures: what was counted, the limit and the parameter that lifts it.
constexpr char kMsgRowsLimit[] = "stream writer row limit exceeded ";
constexpr char kMsgColumnsLimit[] = "stream writer column limit exceeded ";
constexpr char kMsgRowBytes[] = "stream writer row byte limit exceeded ";
constexpr char kMsgBytesLimit[] = "stream writer memory limit exceeded ";
constexpr char kMsgEmptyRow[] = "row must not be empty";

// A row whose work passes this is written with the interpreter released and Ctrl-C routed to
// the write, and its values are taken with a test for a pending signal after each such share; a
// smaller one is written in well under the 100 ms a signal may wait, so it costs no more than
// a comparison.
constexpr uint64_t kInterruptibleRowBytes = 1u << 20;

struct StreamWriterLimits {
  std::optional<uint64_t> max_row_bytes;  // bounded mode only
  std::optional<uint64_t> max_rows;
  std::optional<uint64_t> max_columns;
  uint64_t byte_limit = kDefaultMaxPendingBytes;
  const char* byte_limit_parameter = "max_pending_bytes";  // the keyword that sets byte_limit
  const char* entry = "create_stream";                     // the call that takes the keywords
};

struct WriterState {
  StreamWriterLimits limits;
  std::unique_ptr<StreamSheetFile> file;
  uint64_t row_count = 0;
  uint64_t pending_bytes = 0;  // the file's bytes held in memory, not yet in the temporary file
  bool open = true;
  std::vector<Value> row;  // the row being appended, reused
  // What each value of the row was when a date, datetime or time: its cell shows as one. Empty
  // while the row has none.
  std::vector<DateFormatKind> row_dates;
};

struct WriterObject {
  PyObject_HEAD
  std::atomic<uintptr_t> borrow;
  WriterState* state;
};

WriterObject* as_writer(PyObject* self) { return reinterpret_cast<WriterObject*>(self); }

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t text_bytes_of(const Value& v) { return v.is(ValueTag::Str) ? v.as_str().size() : 0; }

// A limit's message: a keyword of the writer's own call lifts it, unless the sheet's own size is what
// stopped the row.
std::string writer_limit_message(const char* what, std::string_view counted, uint64_t maximum,
                                 const StreamWriterLimits& lim, const char* parameter, bool fixed = false) {
  return what + (fixed ? fixed_limit_figures(counted, maximum) : limit_figures(counted, maximum, {lim.entry, parameter}));
}

// What the writer would hold with the row: the row's values and the file's output not yet written.
std::string memory_limit_message(const StreamWriterLimits& lim, uint64_t buffered, uint64_t row_bytes, uint64_t row) {
  const std::string counted =
      fmt::format("{} bytes held at row {}: {} of the row's values and {} of output not yet in the file",
                  saturating_add(buffered, row_bytes), row, row_bytes, buffered);
  return writer_limit_message(kMsgBytesLimit, counted, lim.byte_limit, lim, lim.byte_limit_parameter);
}

void discard(WriterState& s) {
  s.open = false;
  s.file.reset();  // deletes the temporary file
  s.pending_bytes = 0;
}

// --- creation ---------------------------------------------------------------------------------------

PyObject* stream_writer_create(PyTypeObject* type, const std::string& path, const StreamWriterLimits& limits) {
  if (limits.byte_limit == 0) return raise_message(PyExc_ValueError, kMsgPendingZero);
  if (limits.max_rows == 0u) return raise_message(PyExc_ValueError, kMsgRowsZero);
  if (limits.max_columns == 0u) return raise_message(PyExc_ValueError, kMsgColumnsZero);
  auto file = StreamSheetFile::create(path);
  if (!file) return raise_failure(PyExc_OSError, file.error());
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  WriterObject* w = as_writer(self);
  new (&w->borrow) std::atomic<uintptr_t>(0);
  w->state = new WriterState{limits, std::move(*file)};
  w->state->pending_bytes = w->state->file->buffered_bytes();
  return self;
}

bool convert_optional_u64(PyObject* obj, const char* function, const char* name, std::optional<uint64_t>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  uint64_t n = 0;
  if (!convert_u64(obj, n)) return annotate_argument(function, name);
  out = n;
  return true;
}

constexpr Param kLegacyParams[] = {{"path", true}, {"max_pending_bytes"}, {"max_rows"}, {"max_columns"}};
constexpr Param kBoundedParams[] = {{"path", true},
                                    {"max_row_bytes", false, true},
                                    {"max_work_bytes", false, true},
                                    {"max_rows", false, true},
                                    {"max_columns", false, true}};

PyObject* create_legacy(PyTypeObject* type, const char* function, PyObject* const* argv) {
  std::string path;
  if (!convert_path(argv[0], path)) return annotate_argument(function, "path"), nullptr;
  std::optional<uint64_t> pending;
  StreamWriterLimits limits;
  if (!convert_optional_u64(argv[1], function, "max_pending_bytes", pending) ||
      !convert_optional_u64(argv[2], function, "max_rows", limits.max_rows) ||
      !convert_optional_u64(argv[3], function, "max_columns", limits.max_columns)) {
    return nullptr;
  }
  limits.byte_limit = pending.value_or(kDefaultMaxPendingBytes);
  return stream_writer_create(type, path, limits);
}

PyObject* writer_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Signature sig{"StreamWriter()", kLegacyParams};
  PyObject* argv[4];
  if (!match_tuple(sig, args, kwargs, argv)) return nullptr;
  return create_legacy(type, sig.display_name, argv);
}

// --- methods -----------------------------------------------------------------------------------------

// The error of a failed write: InterruptedError for a cancellation that no exception came with
// (the SIGINT handler was replaced during the write by one that did not raise), OSError otherwise.
PyObject* raise_write_failure(const std::string& message) {
  return raise_failure(message == kMsgStreamWriteCanceled ? PyExc_InterruptedError : PyExc_OSError, message);
}

// Writes s.row as the next row; a long one with the interpreter released and Ctrl-C stopping it.
// A failed write closes the writer and deletes its file; false with the exception set.
bool write_row(WriterState& s, bool long_row) {
  Result<void> r;
  if (!long_row) {
    r = s.file->write_row(s.row_count + 1, s.row, s.row_dates);
  } else {
    if (!InterruptScope::no_pending_interrupt()) return false;
    CancellationHandle stop;
    InterruptScope interrupt(stop);
    r = without_interpreter([&] { return s.file->write_row(s.row_count + 1, s.row, s.row_dates, stop.get()); });
    if (!r && interrupt.raise_if_interrupted()) {
      discard(s);
      return false;
    }
  }
  if (r) return true;
  discard(s);
  raise_write_failure(r.error());
  return false;
}

PyObject* writer_append(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Param params[] = {{"values", true}};
  static constexpr Signature sig{"StreamWriter.append()", params};
  PyObject* argv[1];
  if (!match_fastcall(sig, args, nargs, kwnames, argv)) return nullptr;
  VmBorrow borrow(as_writer(self)->borrow, Borrow::Exclusive);
  if (!borrow.ok()) return nullptr;
  WriterState& s = *as_writer(self)->state;
  const StreamWriterLimits& lim = s.limits;
  if (!s.open) return raise_message(PyExc_ValueError, kMsgWriterClosed);
  // The caller's limits, within what a worksheet holds: the file must read back.
  const uint64_t row_limit = std::min(lim.max_rows.value_or(kStreamMaxRows), kStreamMaxRows);
  const uint64_t column_limit = std::min(lim.max_columns.value_or(kStreamMaxColumns), kStreamMaxColumns);
  if (s.row_count >= row_limit) {
    return raise_message(PyExc_MemoryError,
                         writer_limit_message(kMsgRowsLimit, fmt::format("row {}", s.row_count + 1), row_limit, lim,
                                              "max_rows", row_limit == kStreamMaxRows));
  }
  PyRef it = PyRef::steal(PyObject_GetIter(argv[0]));
  if (!it) return nullptr;
  const uint64_t buffered = s.file->buffered_bytes();
  uint64_t row_bytes = 0;  // what the row's values hold
  uint64_t work = 0;
  uint64_t next_signal_test = kInterruptibleRowBytes;
  s.row.clear();
  s.row_dates.clear();
  while (PyObject* raw = PyIter_Next(it.get())) {
    PyRef item = PyRef::steal(raw);
    if (work >= next_signal_test) {
      if (!InterruptScope::no_pending_interrupt()) return nullptr;
      next_signal_test = saturating_add(work, kInterruptibleRowBytes);
    }
    if (s.row.size() >= column_limit) {
      return raise_message(PyExc_MemoryError,
                           writer_limit_message(kMsgColumnsLimit, fmt::format("{} values", s.row.size() + 1),
                                                column_limit, lim, "max_columns", column_limit == kStreamMaxColumns));
    }
    // A text is charged before it is converted, so a huge one is refused before it is copied.
    uint64_t held = kHeldValueBytes;
    if (PyUnicode_Check(item.get())) {
      Py_ssize_t size = 0;
      if (PyUnicode_AsUTF8AndSize(item.get(), &size) == nullptr) return nullptr;
      held = saturating_add(held, static_cast<uint64_t>(size));
    }
    if (lim.max_row_bytes && saturating_add(row_bytes, held) > *lim.max_row_bytes) {
      return raise_message(PyExc_MemoryError,
                           writer_limit_message(kMsgRowBytes, fmt::format("{} bytes", saturating_add(row_bytes, held)),
                                                *lim.max_row_bytes, lim, "max_row_bytes"));
    }
    if (saturating_add(buffered, saturating_add(row_bytes, held)) > lim.byte_limit) {
      return raise_message(PyExc_MemoryError,
                           memory_limit_message(lim, buffered, saturating_add(row_bytes, held), s.row_count + 1));
    }
    Value v;
    const CellAt at{static_cast<uint32_t>(std::min<uint64_t>(s.row_count + 1, UINT32_MAX)),
                    static_cast<uint32_t>(s.row.size() + 1)};
    DateFormatKind date_kind = DateFormatKind::None;
    if (!python_to_cell_value(item.get(), v, false, at, &date_kind)) return nullptr;
    if (date_kind != DateFormatKind::None) {
      s.row_dates.resize(s.row.size(), DateFormatKind::None);
      s.row_dates.push_back(date_kind);
    }
    if (auto held = check_stream_cell(v, s.row.size() + 1); !held) return raise_message(PyExc_ValueError, held.error());
    row_bytes = saturating_add(row_bytes, saturating_add(kHeldValueBytes, text_bytes_of(v)));
    work = saturating_add(work, saturating_add(kCellWorkBytes, text_bytes_of(v)));
    if (saturating_add(buffered, row_bytes) > lim.byte_limit) {
      return raise_message(PyExc_MemoryError, memory_limit_message(lim, buffered, row_bytes, s.row_count + 1));
    }
    s.row.push_back(std::move(v));
  }
  if (PyErr_Occurred()) return nullptr;
  if (s.row.empty()) return raise_message(PyExc_ValueError, kMsgEmptyRow);
  if (!write_row(s, work >= kInterruptibleRowBytes)) {
    s.row.clear();
    return nullptr;
  }
  s.row.clear();
  s.pending_bytes = s.file->buffered_bytes();
  ++s.row_count;
  Py_RETURN_NONE;
}

// Completes and publishes the file, with the interpreter released and Ctrl-C stopping it: the
// flush of a large file may take a while.
PyObject* finish(WriterState& s) {
  if (!s.open) Py_RETURN_NONE;
  if (!InterruptScope::no_pending_interrupt()) return nullptr;
  s.open = false;
  std::unique_ptr<StreamSheetFile> file = std::move(s.file);
  CancellationHandle stop;
  InterruptScope interrupt(stop);
  auto r = without_interpreter([&] { return file->finish(stop.get()); });
  s.pending_bytes = 0;
  if (r) Py_RETURN_NONE;
  if (interrupt.raise_if_interrupted()) return nullptr;
  return raise_write_failure(r.error());
}

bool no_arguments(const char* display, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Signature sig{display, {}};
  return match_fastcall(sig, args, nargs, kwnames, nullptr);
}

PyObject* writer_close(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (!no_arguments("StreamWriter.close()", args, nargs, kwnames)) return nullptr;
  VmBorrow borrow(as_writer(self)->borrow, Borrow::Exclusive);
  if (!borrow.ok()) return nullptr;
  return finish(*as_writer(self)->state);
}

PyObject* writer_abort(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (!no_arguments("StreamWriter.abort()", args, nargs, kwnames)) return nullptr;
  VmBorrow borrow(as_writer(self)->borrow, Borrow::Exclusive);
  if (!borrow.ok()) return nullptr;
  discard(*as_writer(self)->state);
  Py_RETURN_NONE;
}

PyObject* writer_enter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (!no_arguments("StreamWriter.__enter__()", args, nargs, kwnames)) return nullptr;
  VmBorrow borrow(as_writer(self)->borrow, Borrow::Shared);
  if (!borrow.ok()) return nullptr;
  return Py_NewRef(self);
}

PyObject* writer_exit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Param params[] = {{"ty", true}, {"_value", true}, {"_tb", true}};
  static constexpr Signature sig{"StreamWriter.__exit__()", params};
  PyObject* argv[3];
  if (!match_fastcall(sig, args, nargs, kwnames, argv)) return nullptr;
  VmBorrow borrow(as_writer(self)->borrow, Borrow::Exclusive);
  if (!borrow.ok()) return nullptr;
  WriterState& s = *as_writer(self)->state;
  if (argv[0] == Py_None) {
    PyRef done = PyRef::steal(finish(s));
    if (!done) return nullptr;
  } else {
    discard(s);
  }
  Py_RETURN_FALSE;
}

void writer_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  WriterObject* w = as_writer(self);
  delete w->state;  // an open writer's temporary file is deleted: nothing is published
  w->state = nullptr;
  type->tp_free(self);
  Py_DECREF(type);
}

// --- properties --------------------------------------------------------------------------------------

PyObject* optional_number(const std::optional<uint64_t>& v) {
  if (!v) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*v);
}

using WriterGetter = PyObject* (*)(const WriterState&);

template <WriterGetter G>
PyObject* writer_property(PyObject* self, void*) {
  VmBorrow borrow(as_writer(self)->borrow, Borrow::Shared);
  if (!borrow.ok()) return nullptr;
  return G(*as_writer(self)->state);
}

PyObject* writer_closed(const WriterState& s) { return PyBool_FromLong(s.open ? 0 : 1); }
PyObject* writer_row_count(const WriterState& s) { return PyLong_FromUnsignedLongLong(s.row_count); }
PyObject* writer_pending(const WriterState& s) { return PyLong_FromUnsignedLongLong(s.pending_bytes); }
PyObject* writer_byte_limit(const WriterState& s) { return PyLong_FromUnsignedLongLong(s.limits.byte_limit); }
PyObject* writer_max_row_bytes(const WriterState& s) { return optional_number(s.limits.max_row_bytes); }
PyObject* writer_max_rows(const WriterState& s) { return optional_number(s.limits.max_rows); }
PyObject* writer_max_columns(const WriterState& s) { return optional_number(s.limits.max_columns); }

PyMethodDef kWriterMethods[] = {
    {"append", fastcall_method<writer_append>(), METH_FASTCALL | METH_KEYWORDS,
     "append($self, values)\n--\n\nAppends one row: each item of the iterable is one cell. Ctrl-C while "
     "the values are taken refuses the row and leaves the writer as it was; Ctrl-C while a long row is "
     "written closes the writer and deletes its file (the target is left as it was); either raises "
     "KeyboardInterrupt."},
    {"close", fastcall_method<writer_close>(), METH_FASTCALL | METH_KEYWORDS,
     "close($self)\n--\n\nCompletes the file and publishes it onto the target path. Ctrl-C before it "
     "is published deletes the file instead, leaves the target as it was and raises KeyboardInterrupt."},
    {"abort", fastcall_method<writer_abort>(), METH_FASTCALL | METH_KEYWORDS,
     "abort($self)\n--\n\nDiscards the file; the target is left as it was."},
    {"__enter__", fastcall_method<writer_enter>(), METH_FASTCALL | METH_KEYWORDS, "__enter__($self)\n--\n\n"},
    {"__exit__", fastcall_method<writer_exit>(), METH_FASTCALL | METH_KEYWORDS,
     "__exit__($self, ty, _value, _tb)\n--\n\nCloses after a normal end, aborts after an exception."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kWriterProperties[] = {
    {"closed", writer_property<writer_closed>, nullptr, "Whether rows may no longer be appended.", nullptr},
    {"row_count", writer_property<writer_row_count>, nullptr, "Rows written.", nullptr},
    {"pending_bytes", writer_property<writer_pending>, nullptr,
     "Bytes of the file held in memory, not yet written to its temporary file.", nullptr},
    {"max_pending_bytes", writer_property<writer_byte_limit>, nullptr, "The limit on the bytes the writer holds.", nullptr},
    {"max_work_bytes", writer_property<writer_byte_limit>, nullptr, "The limit on the bytes the writer holds.", nullptr},
    {"max_row_bytes", writer_property<writer_max_row_bytes>, nullptr, "The per-row byte limit, or None.", nullptr},
    {"max_rows", writer_property<writer_max_rows>, nullptr, "The row limit, or None.", nullptr},
    {"max_columns", writer_property<writer_max_columns>, nullptr, "The column limit, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char kWriterDoc[] =
    "StreamWriter(path, max_pending_bytes=None, max_rows=None, max_columns=None)\n--\n\n"
    "An append-only one-sheet .xlsx file, written row by row. The path must end with .xlsx; whatever "
    "the limits, a row holds at most 16384 values, the file at most 1048576 rows and a text value at "
    "most 32767 characters, so that the file reads back.\n\n"
    "max_pending_bytes (default 67108864, 64 MiB) bounds the memory the writer holds: the row being "
    "appended (16 bytes per value plus the bytes of each text) and the file's output not yet written "
    "to its temporary file (at most 64 KiB); texts are written inline, so nothing grows with the rows "
    "and a sheet of any length is written under the default. A row that would pass it raises "
    "MemoryError with what was counted, the limit and the parameter. max_rows and max_columns "
    "(default None: the sheet's own 1048576 and 16384) refuse more rows or wider rows the same way.\n\n"
    "Ctrl-C stops a long append or close within about 100 ms and raises KeyboardInterrupt; a file "
    "stopped while written is deleted, never left as a half-written workbook.";

PyType_Slot kWriterSlots[] = {
    {Py_tp_doc, const_cast<char*>(kWriterDoc)},
    {Py_tp_new, reinterpret_cast<void*>(writer_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(writer_dealloc)},
    {Py_tp_methods, kWriterMethods},
    {Py_tp_getset, kWriterProperties},
    {0, nullptr},
};

PyType_Spec kWriterSpec = {"builtins.StreamWriter", sizeof(WriterObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kWriterSlots};

ProcessOnce g_writer;

}  // namespace

PyObject* stream_writer_type() {
  return g_writer.get([] { return new_class_type(&kWriterSpec); });
}

PyObject* create_stream(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature sig{"create_stream()", kLegacyParams};
  PyObject* argv[4];
  if (!match_fastcall(sig, args, nargs, kwnames, argv)) return nullptr;
  return create_legacy(reinterpret_cast<PyTypeObject*>(stream_writer_type()), sig.display_name, argv);
}

PyObject* create_stream_bounded(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature sig{"create_stream_bounded()", kBoundedParams};
  PyObject* argv[5];
  if (!match_fastcall(sig, args, nargs, kwnames, argv)) return nullptr;
  std::string path;
  if (!convert_path(argv[0], path)) return annotate_argument(sig.display_name, "path"), nullptr;
  const char* names[] = {"max_row_bytes", "max_work_bytes", "max_rows", "max_columns"};
  const int64_t defaults[] = {kBoundedDefaultRowBytes, kBoundedDefaultWorkBytes,
                              static_cast<int64_t>(kBoundedMaxRows), static_cast<int64_t>(kBoundedMaxColumns)};
  uint64_t values[4];
  for (int i = 0; i < 4; ++i) {
    values[i] = static_cast<uint64_t>(defaults[i]);
    if (argv[i + 1] != nullptr && !convert_u64(argv[i + 1], values[i])) return annotate_argument(sig.display_name, names[i]), nullptr;
  }
  if (values[0] == 0 || values[1] == 0) return raise_message(PyExc_ValueError, kMsgBoundedBytesZero);
  if (values[2] < 1 || values[2] > kBoundedMaxRows || values[3] < 1 || values[3] > kBoundedMaxColumns) {
    return raise_message(PyExc_ValueError, kMsgBoundedShape);
  }
  StreamWriterLimits limits{values[0], values[2], values[3], values[1], "max_work_bytes", "create_stream_bounded"};
  return stream_writer_create(reinterpret_cast<PyTypeObject*>(stream_writer_type()), path, limits);
}

}  // namespace vorpane::py
