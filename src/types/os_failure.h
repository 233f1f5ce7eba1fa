// A failure of the operating system on a file, as a message that keeps the error number and the
// path: "[Errno {n}] {description}: '{path}'", the form Python gives such failures. Callers may put
// their own context before it ("cannot create temporary output: [Errno 2] ..."); the module's
// boundary finds it there and raises the error number's own OSError subclass with errno, strerror
// and filename set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// The failure `error` on `path`, described by the system's text for the error number.
std::string os_failure_text(int error, std::string_view path);
// The same with a description of the caller's where the system's text would mislead (a refusal of
// our own that matches an error number).
std::string os_failure_text(int error, std::string_view path, std::string_view description);

struct OsFailure {
  int error = 0;
  std::string description;
  std::string path;
  // What the message holds before the failure: the caller's context, empty when none.
  std::string context;
};

// The failure a message ends with, or nothing when it does not end with one.
std::optional<OsFailure> parse_os_failure(std::string_view message);

}  // namespace vorpane
