// One active procedure call: its name and its On Error state. The call depth is the number of
// frames on the VM's call stack; On Error statements change only the top frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

struct OnErrorHandler {
  enum class Kind : uint8_t {
    None,        // failures end the statement, the body and the call
    ResumeNext,  // the statement step records the failure in Err and goes on
    GoTo,        // the body runner records it and continues at `label`
  };
  Kind kind = Kind::None;
  std::string label;  // GoTo only, as the parser stored it

  static OnErrorHandler none() { return {}; }
  static OnErrorHandler resume_next() { return {Kind::ResumeNext, {}}; }
  static OnErrorHandler go_to(std::string_view label) { return {Kind::GoTo, std::string(label)}; }
};

struct CallFrame {
  std::string procedure;  // the procedure record's (lower-case) name
  OnErrorHandler handler;
};

// The pending exit byte: an executed Exit statement whose construct has not been left yet.
enum class PendingExit : uint8_t { For = 0, Do = 1, Sub = 2, Function = 3, None = 255 };

}  // namespace vorpane
