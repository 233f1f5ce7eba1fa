// Turning failure messages of the operations into Python exceptions.
#pragma once

#include "python/py_ref.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {
struct VbaSyntaxError;
}

namespace vorpane::py {

// The exception for a broken internal invariant outside loads, diagnoses and streams: it derives
// from BaseException directly, so ordinary `except Exception` handlers do not swallow it.
PyObject* invariant_error_type();

// Raises `type` with the message unchanged, unless the message names a broken internal invariant,
// which is raised as the invariant error instead, or says that the thread's stack has too little
// room (no fault of the input, whatever step refused it), which is raised as RuntimeError. Always
// returns nullptr. An OSError whose message ends with a failure of the operating system on a file
// is raised as the error number's own subclass, with errno, strerror and filename.
PyObject* raise_failure(PyObject* type, std::string_view message);
bool is_internal_invariant_message(std::string_view message);

// Raises SyntaxError with the parser's message as its one argument and, when the parser knows the
// offending token, the place as Python's own SyntaxError gives it: filename "<vba>", lineno and
// offset (1-based, in characters), end_lineno and end_offset, and the text of that source line.
// Always returns nullptr.
PyObject* raise_vba_syntax_error(std::string_view source, const VbaSyntaxError& error);

// Where a macro's run-time error happened, carried on the exception as vba_line, vba_procedure and
// vba_number (each None when unknown).
struct VbaErrorPlace {
  std::optional<uint32_t> line;
  std::optional<std::string> procedure;
  std::optional<int64_t> number;
};
// Sets the three attributes on the exception being raised; leaves it unchanged when that fails.
void annotate_vba_error_place(const VbaErrorPlace& place);

}  // namespace vorpane::py
