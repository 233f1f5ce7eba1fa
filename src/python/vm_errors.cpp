/*
 * Turns failure messages and parser errors into Python exceptions. raise_failure compares the
 * message with fixed texts and may replace the caller's exception type before it raises;
 * raise_vba_syntax_error builds a SyntaxError and fills in its place. Both return nullptr, so a
 * binding can return their result directly. annotate_vba_error_place works on an exception that is
 * already set, so it has to be called after the raise.
 */
#include "python/vm_errors.h"

#include "parser/tokenize.h"
#include "python/py_build.h"
#include "types/os_failure.h"
#include "types/stack_guard.h"
#include "workbook/sheet_registry.h"
#include "workbook/tile_cache.h"

namespace vorpane::py {
namespace {

ProcessOnce g_invariant_error;

}  // namespace

PyObject* invariant_error_type() {
  return g_invariant_error.get([] {
    return PyErr_NewExceptionWithDoc("vorpane.InvariantBroken",
                                     "Raised when an internal invariant of a Vm breaks.", PyExc_BaseException,
                                     nullptr);
  });
}

// The whole text must be equal: the same words with a prefix or suffix do not count as an
// invariant message.
bool is_internal_invariant_message(std::string_view message) {
  return message == kMsgActiveSheetMissing ||
         message == kMsgTilesMissingAtServe;
}

namespace {

// OSError(errno, strerror, filename) makes the error number's own subclass (FileNotFoundError,
// PermissionError, IsADirectoryError, ...), as Python's own file functions raise it. The context
// the message held before the failure stays readable as a note.
PyObject* raise_os_failure(const OsFailure& failure, std::string_view message) {
  // "N" hands the two new strings over to the tuple. If either could not be made, Py_BuildValue
  // fails too and the exception already set stands.
  PyRef args = PyRef::steal(Py_BuildValue("(iNN)", failure.error, new_str(failure.description),
                                          PyUnicode_DecodeFSDefaultAndSize(failure.path.data(), static_cast<Py_ssize_t>(failure.path.size()))));
  if (!args) return nullptr;
  PyRef exc = PyRef::steal(PyObject_Call(PyExc_OSError, args.get(), nullptr));
  if (!exc) return nullptr;
  if (!failure.context.empty()) {
    // The note holds the whole message, not just the context.
    PyRef note = PyRef::steal(new_str(message));
    if (!note) return nullptr;
    PyRef added = PyRef::steal(PyObject_CallMethod(exc.get(), "add_note", "O", note.get()));
    if (!added) return nullptr;
  }
  // The type is read from the object because the OSError constructor may have returned a subclass.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), exc.get());
  return nullptr;
}

}  // namespace

PyObject* raise_failure(PyObject* type, std::string_view message) {
  // The first two tests override whatever type the caller passed. An OSError message that
  // parse_os_failure cannot read falls through and is raised as plain text.
  if (is_internal_invariant_message(message)) {
    type = invariant_error_type();
    if (type == nullptr) return nullptr;
  } else if (message == kMsgNotEnoughStack) {
    type = PyExc_RuntimeError;
  } else if (type == PyExc_OSError) {
    if (std::optional<OsFailure> failure = parse_os_failure(message)) return raise_os_failure(*failure, message);
  }
  PyRef text = PyRef::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  // When the bytes are not valid UTF-8, the decoding error is already set and is raised instead.
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

namespace {

// The text of the 1-based line `line` of `source` (lines end at a line feed), without the feed.
std::string_view source_line(std::string_view source, uint32_t line) {
  size_t begin = 0;
  for (uint32_t l = 1; l < line; ++l) {
    begin = source.find('\n', begin);
    if (begin == std::string_view::npos) return {};
    ++begin;
  }
  std::string_view text = source.substr(begin);
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

// Takes over the reference to value and releases it whether or not the attribute was set. A null
// value means its creation failed, so calls can be chained and stop at the first failure.
bool set_attr(PyObject* object, const char* name, PyObject* value) {
  if (value == nullptr) return false;
  const int set = PyObject_SetAttrString(object, name, value);
  Py_DECREF(value);
  return set == 0;
}

PyObject* optional_long(const std::optional<int64_t>& value) {
  if (!value) return Py_NewRef(Py_None);
  return PyLong_FromLongLong(*value);
}

}  // namespace

PyObject* raise_vba_syntax_error(std::string_view source, const VbaSyntaxError& error) {
  // A stack too small to parse on is no fault of the source.
  if (error.message == kMsgNotEnoughStack) return raise_failure(PyExc_RuntimeError, error.message);
  PyRef text = PyRef::steal(new_str(error.message));
  if (!text) return nullptr;
  PyRef exc = PyRef::steal(PyObject_CallOneArg(PyExc_SyntaxError, text.get()));
  if (!exc) return nullptr;
  // Without both a span and a location the exception carries the message alone.
  if (error.span && error.location) {
    const SourceLocation& at = *error.location;
    const SourceLocation end = error_line_column(source, at.file, error.span->end, error.span->end);
    if (!set_attr(exc.get(), "filename", new_str(at.file)) ||
        !set_attr(exc.get(), "lineno", PyLong_FromUnsignedLong(at.line)) ||
        !set_attr(exc.get(), "offset", PyLong_FromUnsignedLong(at.column)) ||
        !set_attr(exc.get(), "end_lineno", PyLong_FromUnsignedLong(end.line)) ||
        !set_attr(exc.get(), "end_offset", PyLong_FromUnsignedLong(end.column)) ||
        !set_attr(exc.get(), "text", new_str(source_line(source, at.line)))) {
      return nullptr;
    }
  }
  PyErr_SetObject(PyExc_SyntaxError, exc.get());
  return nullptr;
}

void annotate_vba_error_place(const VbaErrorPlace& place) {
  // This takes the exception off the thread, so the attribute calls below run with no error set.
  PyObject* raised = PyErr_GetRaisedException();
  if (raised == nullptr) return;
  const bool ok =
      set_attr(raised, "vba_line", place.line ? PyLong_FromUnsignedLong(*place.line) : Py_NewRef(Py_None)) &&
      set_attr(raised, "vba_procedure", place.procedure ? new_str(*place.procedure) : Py_NewRef(Py_None)) &&
      set_attr(raised, "vba_number", optional_long(place.number));
  // A failure to set an attribute is dropped, so the original exception is the one that goes on.
  if (!ok) PyErr_Clear();
  PyErr_SetRaisedException(raised);
}

}  // namespace vorpane::py
