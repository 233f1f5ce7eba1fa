// class StreamReader: the rows of one worksheet, produced by a worker thread and received here one
// at a time. A wait on the worker releases the interpreter lock, so the thread that would cancel
// the stream (or any other) keeps running; the reader's own exclusive borrow keeps it private.
#include "python/arg_convert.h"
#include "python/call_args.h"
#include "python/interrupt_scope.h"
#include "python/read_cancellation.h"
#include "python/released_interpreter.h"
#include "python/stream_types.h"
#include "python/value_convert.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "python/py_build.h"
#include "stream/stream_open.h"

#include <atomic>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

namespace vorpane::py {
namespace {

// The limit messages that are not declared in stream_types.h; stream_open raises each as a
// ValueError when the caller passes an explicit zero.
constexpr char kMsgRowBytesZero[] = "max_row_bytes must be greater than zero";
constexpr char kMsgTimeoutZero[] = "timeout_ms must be greater than zero";
constexpr char kMsgCanceled[] = "workbook stream was canceled";
// Marks an Error message from the worker as a cancellation; take_message tests for it to choose
// InterruptedError over OSError.
constexpr std::string_view kCanceledPrefix = "READER_CANCELED:";
constexpr char kMsgWorkerStopped[] =
    "vorpane internal error: stream worker stopped before the end of the worksheet; rows may be missing";
constexpr char kMsgTimedOut[] = "stream reader timed out after {} ms";

// The values of termination_reason. ReaderState::stop keeps the pointer and reader_limit_reached
// compares addresses, so a stop must be given one of these arrays, not a literal with the same
// text.
constexpr char kReasonEof[] = "eof";
constexpr char kReasonMaxRows[] = "max_rows";
constexpr char kReasonCanceled[] = "canceled";
constexpr char kReasonTimeout[] = "timeout";
constexpr char kReasonReadError[] = "read_error";
constexpr char kReasonInternal[] = "internal_error";
constexpr char kReasonClosed[] = "closed";

// What a reader knows about its stream. A non-null receiver means the stream is running; stop
// clears it and sets termination_reason in the same step, so exactly one of the two is set once
// stream_open has succeeded.
struct ReaderState {
  std::shared_ptr<StreamChannel> receiver;  // present while the stream runs
  std::mutex receive_mutex;
  std::optional<uint64_t> max_rows;
  // Handed unchanged to each receive, so the count starts again for every row and does not bound
  // the stream as a whole.
  std::optional<uint64_t> timeout_ms;
  const char* termination_reason = nullptr;
  uint64_t rows_read = 0;
  CancellationHandle cancellation;
  bool include_row_numbers = false;
  bool date1904 = false;  // the workbook's date system, in which its date cells count

  // Ends the stream once: the first reason stays, and later calls do nothing. A close() after the
  // last row therefore still reports "eof", not "closed".
  void stop(const char* reason) {
    if (!receiver) return;
    // The worker holds its own share of the channel, so dropping ours would not tell it anything;
    // the channel has to be closed first.
    receiver->close_receiver();
    receiver.reset();
    termination_reason = reason;
  }
};

// The Python object. Its memory comes from tp_alloc, which runs no C++ constructors, so
// stream_open constructs the borrow counter in place and allocates the state, which reader_dealloc
// deletes.
struct ReaderObject {
  PyObject_HEAD
  std::atomic<uintptr_t> borrow;
  ReaderState* state;
};

ReaderObject* as_reader(PyObject* self) { return reinterpret_cast<ReaderObject*>(self); }

// Looks the exception class up in the vorpane module at the time of raising. If the import or the
// lookup fails, that error is the one the caller sees.
PyObject* raise_internal_error(const std::string& message) {
  PyRef module = PyRef::steal(PyImport_ImportModule("vorpane"));
  if (!module) return nullptr;
  PyRef type = PyRef::steal(PyObject_GetAttrString(module.get(), "InternalError"));
  if (!type) return nullptr;
  return raise_message(type.get(), message);
}

// The order here fixes the argv indexes that stream_open reads, and the length the argv[8] arrays
// of reader_new and open_stream; change them together.
constexpr Param kOpenParams[] = {{"path", true}, {"sheet"},         {"include_row_numbers"},
                                 {"max_rows"},   {"max_row_bytes"}, {"max_columns"},
                                 {"timeout_ms"}, {"cancellation"}};

// Absent and None both leave `out` empty, meaning no limit given. A zero is stored like any other
// number and refused later by stream_open.
bool convert_limit(PyObject* obj, const char* function, const char* name, std::optional<uint64_t>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  uint64_t n = 0;
  if (!convert_u64(obj, n)) return annotate_argument(function, name);
  out = n;
  return true;
}

// The common body of StreamReader() and open_stream(). All arguments are converted and checked
// before the workbook is touched; then the sheet is located, the object built and the worker
// started last, when everything it shares with the reader is in place.
PyObject* stream_open(PyTypeObject* type, const char* function, PyObject* const* argv) {
  std::string path;
  if (!convert_path(argv[0], path)) return annotate_argument(function, "path"), nullptr;
  std::optional<std::string> sheet;
  if (argv[1] != nullptr && argv[1] != Py_None) {
    std::string text;
    if (!convert_text(argv[1], text)) return annotate_argument(function, "sheet"), nullptr;
    sheet = std::move(text);
  }
  bool include_row_numbers = false;
  if (argv[2] != nullptr) {
    // Only True or False is accepted: 1, 0 and, unlike the other optional arguments, None are type
    // errors.
    if (!PyBool_Check(argv[2])) {
      argument_type_error("bool", argv[2]);
      return annotate_argument(function, "include_row_numbers"), nullptr;
    }
    include_row_numbers = argv[2] == Py_True;
  }
  std::optional<uint64_t> max_rows, max_row_bytes, max_columns, timeout_ms;
  if (!convert_limit(argv[3], function, "max_rows", max_rows) || !convert_limit(argv[4], function, "max_row_bytes", max_row_bytes) ||
      !convert_limit(argv[5], function, "max_columns", max_columns) || !convert_limit(argv[6], function, "timeout_ms", timeout_ms)) {
    return nullptr;
  }
  CancellationHandle cancellation;
  if (argv[7] != nullptr && argv[7] != Py_None) {
    if (!is_read_cancellation(argv[7])) {
      argument_type_error("ReadCancellation", argv[7]);
      return annotate_argument(function, "cancellation"), nullptr;
    }
    cancellation = read_cancellation_flag(argv[7]);
  }
  // An empty optional never equals 0u, so an omitted limit passes these tests and only an explicit
  // zero is refused.
  if (max_rows == 0u) return raise_message(PyExc_ValueError, kMsgRowsZero);
  if (max_row_bytes == 0u) return raise_message(PyExc_ValueError, kMsgRowBytesZero);
  if (max_columns == 0u) return raise_message(PyExc_ValueError, kMsgColumnsZero);
  if (timeout_ms == 0u) return raise_message(PyExc_ValueError, kMsgTimeoutZero);

  // Opening the file may be slow, so other Python threads run meanwhile; the lambda therefore uses
  // only the C++ strings, no Python object.
  auto part = without_interpreter([&] { return stream_sheet_parts(path, sheet); });
  if (!part) return raise_failure(PyExc_OSError, part.error());
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  ReaderObject* r = as_reader(self);
  new (&r->borrow) std::atomic<uintptr_t>(0);
  // From here on reader_dealloc frees the state, so a later failure only has to drop the reference
  // to self.
  r->state = new ReaderState;
  ReaderState& s = *r->state;
  s.receiver = std::make_shared<StreamChannel>();
  s.max_rows = max_rows;
  s.timeout_ms = timeout_ms;
  s.cancellation = cancellation;
  s.include_row_numbers = include_row_numbers;
  // Must be read before `part` is moved into the worker's parameters below.
  s.date1904 = part->date1904;
  StreamWorkerParams params{s.receiver, path, std::move(*part), cancellation,
                            max_row_bytes.value_or(kStreamDefaultMaxRowBytes),
                            max_columns.value_or(kStreamDefaultMaxColumns)};
  if (auto started = start_stream_worker(std::move(params)); !started) {
    // No worker exists to be told, so the channel is dropped without closing it, and
    // reader_dealloc then finds no receiver.
    s.receiver.reset();
    Py_DECREF(self);
    // Not a stream failure: the process cannot start threads, a broken invariant of its own.
    return raise_message(invariant_error_type(), started.error());
  }
  return self;
}

PyObject* reader_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Signature sig{"StreamReader()", kOpenParams};
  PyObject* argv[8];
  if (!match_tuple(sig, args, kwargs, argv)) return nullptr;
  return stream_open(type, sig.display_name, argv);
}

// Builds the list for one row, or the tuple (row_number, list) when row numbers were asked for. An
// empty cell becomes None.
PyObject* row_to_python(const ReaderState& s, const StreamMessage& m) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(m.values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < m.values.size(); ++i) {
    // date_kinds may be shorter than values: with 5 values and 2 kinds, cells 2 to 4 count as
    // having no date format.
    const DateFormatKind kind = i < m.date_kinds.size() ? m.date_kinds[i] : DateFormatKind::None;
    PyObject* item =
        m.values[i].is(ValueTag::Empty) ? Py_NewRef(Py_None) : cell_value_to_python(m.values[i], kind, s.date1904);
    if (item == nullptr) return nullptr;
    // Takes over the reference to item. If a later cell fails, releasing the list frees the items
    // stored so far.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  if (!s.include_row_numbers) return list.release();
  // "O" adds a reference of its own, so `list` can still release its one on return.
  return Py_BuildValue("(IO)", static_cast<unsigned>(m.row_number), list.get());
}

PyObject* take_message(ReaderState& s, StreamChannel::Received got, const StreamMessage& m);

// Returning nullptr without an exception set is how tp_iternext signals the end of the iteration.
// An exclusive borrow is held for the whole call, the wait included.
PyObject* reader_next(PyObject* self) {
  VmBorrow borrow(as_reader(self)->borrow, Borrow::Exclusive);
  if (!borrow.ok()) return nullptr;
  ReaderState& s = *as_reader(self)->state;
  // A stream that ended with an error raises it once; the next call comes here and simply ends the
  // iteration.
  if (!s.receiver) return nullptr;
  // Tested before the channel, so a cancellation wins even over rows that are already waiting.
  if (s.cancellation && s.cancellation->is_cancelled()) {
    s.stop(kReasonCanceled);
    return raise_message(PyExc_InterruptedError, kMsgCanceled);
  }
  StreamMessage m;
  std::shared_ptr<StreamChannel> channel = s.receiver;
  auto receive = [&] {
    std::lock_guard lock(s.receive_mutex);
    return channel->receive(s.timeout_ms, m, s.cancellation.get());
  };
  // A row the worker has already handed over is taken without letting go of the interpreter.
  if (channel->message_at_hand()) return take_message(s, receive(), m);
  // A wait: Ctrl-C reaches the stream's stop flag, which ends it (and stops the worker) once Python's
  // handler raised.
  if (!InterruptScope::no_pending_interrupt()) return nullptr;
  CancellationHandle stop = channel->stop_flag();
  InterruptScope interrupt(stop);
  const auto got = without_interpreter(receive);
  // Tested before `got` is looked at: a message received along with the interrupt is dropped and
  // the handler's exception goes out.
  if (interrupt.raise_if_interrupted()) {
    s.stop(kReasonCanceled);
    return nullptr;
  }
  return take_message(s, got, m);
}

// Turns the outcome of a receive into a Python result; it needs the interpreter lock. `m` is read
// only after the three outcomes without a message are dealt with, and every ending stops the
// stream before it raises or returns.
PyObject* take_message(ReaderState& s, StreamChannel::Received got, const StreamMessage& m) {
  if (got == StreamChannel::Received::Stopped) {
    // The caller's cancellation, seen while waiting.
    s.stop(kReasonCanceled);
    return raise_message(PyExc_InterruptedError, kMsgCanceled);
  }
  if (got == StreamChannel::Received::TimedOut) {
    s.stop(kReasonTimeout);
    // Reading timeout_ms unchecked relies on TimedOut being reported only when a timeout was
    // given.
    return raise_message(PyExc_TimeoutError, fmt::format(kMsgTimedOut, *s.timeout_ms));
  }
  // A normal end arrives as an End message, so a channel closed without one is raised as an error
  // and not passed off as the end of the sheet.
  if (got == StreamChannel::Received::Closed) {
    s.stop(kReasonInternal);
    return raise_internal_error(kMsgWorkerStopped);
  }
  switch (m.kind) {
    case StreamMessage::Kind::Row: {
      // The limit is noticed only when one more row arrives. With max_rows=3, a sheet of 3 rows
      // ends with "eof"; in a sheet of 4 the fourth row finds rows_read at 3, is dropped, and the
      // reason is "max_rows".
      if (s.max_rows && s.rows_read >= *s.max_rows) {
        s.stop(kReasonMaxRows);
        return nullptr;
      }
      PyObject* row = row_to_python(s, m);
      // A row that fails to convert is not counted, and its exception leaves the stream open.
      if (row != nullptr) ++s.rows_read;
      return row;
    }
    case StreamMessage::Kind::Error:
      if (m.text.size() >= kCanceledPrefix.size() && m.text.starts_with(kCanceledPrefix)) {
        s.stop(kReasonCanceled);
        return raise_message(PyExc_InterruptedError, m.text);
      }
      s.stop(kReasonReadError);
      return raise_failure(PyExc_OSError, m.text);
    case StreamMessage::Kind::Internal:
      s.stop(kReasonInternal);
      return raise_internal_error(m.text);
    case StreamMessage::Kind::End:
      s.stop(kReasonEof);
      return nullptr;
  }
  return nullptr;
}

// The reader is its own iterator, so a second for loop goes on where the first one stopped.
PyObject* reader_iter(PyObject* self) {
  VmBorrow borrow(as_reader(self)->borrow, Borrow::Shared);
  if (!borrow.ok()) return nullptr;
  return Py_NewRef(self);
}

// Needs the exclusive borrow, which a next() waiting in another thread holds; cancelling such a
// wait is the job of the cancellation object.
PyObject* reader_close(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Signature sig{"StreamReader.close()", {}};
  if (!match_fastcall(sig, args, nargs, kwnames, nullptr)) return nullptr;
  VmBorrow borrow(as_reader(self)->borrow, Borrow::Exclusive);
  if (!borrow.ok()) return nullptr;
  as_reader(self)->state->stop(kReasonClosed);
  Py_RETURN_NONE;
}

PyObject* reader_enter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Signature sig{"StreamReader.__enter__()", {}};
  if (!match_fastcall(sig, args, nargs, kwnames, nullptr)) return nullptr;
  VmBorrow borrow(as_reader(self)->borrow, Borrow::Shared);
  if (!borrow.ok()) return nullptr;
  return Py_NewRef(self);
}

// Closes whether or not the body raised, and returns False so that an exception from the body
// propagates.
PyObject* reader_exit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Param params[] = {{"_ty", true}, {"_value", true}, {"_tb", true}};
  static constexpr Signature sig{"StreamReader.__exit__()", params};
  PyObject* argv[3];
  if (!match_fastcall(sig, args, nargs, kwnames, argv)) return nullptr;
  VmBorrow borrow(as_reader(self)->borrow, Borrow::Exclusive);
  if (!borrow.ok()) return nullptr;
  as_reader(self)->state->stop(kReasonClosed);
  Py_RETURN_FALSE;
}

// Runs without a borrow, since no reference to the object is left. The worker may outlive it:
// deleting the state releases only the reader's share of the channel.
void reader_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  ReaderObject* r = as_reader(self);
  if (r->state != nullptr) {
    if (r->state->receiver) r->state->receiver->close_receiver();  // the worker's next send fails
    delete r->state;
  }
  type->tp_free(self);
  // An instance of a heap type holds a reference to its type; it is released last, after tp_free
  // has been used.
  Py_DECREF(type);
}

using ReaderGetter = PyObject* (*)(const ReaderState&);

// Wraps a plain function over the state as a property getter. The shared borrow means a property
// cannot be read while a next() is waiting.
template <ReaderGetter G>
PyObject* reader_property(PyObject* self, void*) {
  VmBorrow borrow(as_reader(self)->borrow, Borrow::Shared);
  if (!borrow.ok()) return nullptr;
  return G(*as_reader(self)->state);
}

PyObject* reader_closed(const ReaderState& s) { return PyBool_FromLong(s.receiver ? 0 : 1); }
PyObject* reader_rows_read(const ReaderState& s) { return PyLong_FromUnsignedLongLong(s.rows_read); }
// Compares pointers, which works because stop stores the address of the kReason array it was
// given.
PyObject* reader_limit_reached(const ReaderState& s) {
  return PyBool_FromLong(s.termination_reason == kReasonMaxRows ? 1 : 0);
}
PyObject* reader_reason(const ReaderState& s) {
  if (s.termination_reason == nullptr) Py_RETURN_NONE;
  return PyUnicode_FromString(s.termination_reason);
}

PyMethodDef kReaderMethods[] = {
    {"close", fastcall_method<reader_close>(), METH_FASTCALL | METH_KEYWORDS,
     "close($self)\n--\n\nStops the stream; the worker ends at its next send."},
    {"__enter__", fastcall_method<reader_enter>(), METH_FASTCALL | METH_KEYWORDS, "__enter__($self)\n--\n\n"},
    {"__exit__", fastcall_method<reader_exit>(), METH_FASTCALL | METH_KEYWORDS,
     "__exit__($self, _ty, _value, _tb)\n--\n\nCloses the stream."},
    {nullptr, nullptr, 0, nullptr},
};

// No entry has a setter, so the properties are read-only from Python.
PyGetSetDef kReaderProperties[] = {
    {"closed", reader_property<reader_closed>, nullptr, "Whether the stream has stopped.", nullptr},
    {"rows_read", reader_property<reader_rows_read>, nullptr, "Rows returned so far.", nullptr},
    {"limit_reached", reader_property<reader_limit_reached>, nullptr, "Whether max_rows ended the stream.", nullptr},
    {"termination_reason", reader_property<reader_reason>, nullptr, "Why the stream stopped, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char kReaderDoc[] =
    "StreamReader(path, sheet=None, include_row_numbers=False, max_rows=None, max_row_bytes=None, "
    "max_columns=None, timeout_ms=None, cancellation=None)\n--\n\n"
    "Rows of one worksheet of an .xlsx file, read by a background worker.";

PyType_Slot kReaderSlots[] = {
    {Py_tp_doc, const_cast<char*>(kReaderDoc)},
    {Py_tp_new, reinterpret_cast<void*>(reader_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(reader_dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(reader_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(reader_next)},
    {Py_tp_methods, kReaderMethods},
    {Py_tp_getset, kReaderProperties},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, so an instance has exactly the
// layout of ReaderObject.
PyType_Spec kReaderSpec = {"builtins.StreamReader", sizeof(ReaderObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kReaderSlots};

ProcessOnce g_reader;

}  // namespace

// Creates the class on first use and hands out the same one afterwards; open_stream uses the
// result without releasing it.
PyObject* stream_reader_type() {
  return g_reader.get([] { return new_class_type(&kReaderSpec); });
}

// Does the same as calling StreamReader(), except that argument errors name open_stream().
PyObject* open_stream(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature sig{"open_stream()", kOpenParams};
  PyObject* argv[8];
  if (!match_fastcall(sig, args, nargs, kwnames, argv)) return nullptr;
  return stream_open(reinterpret_cast<PyTypeObject*>(stream_reader_type()), sig.display_name, argv);
}

}  // namespace vorpane::py
