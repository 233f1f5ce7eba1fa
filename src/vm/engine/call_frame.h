// One active procedure call: its name, its body and its On Error state. The call depth is the
// number of frames on the VM's call stack; On Error statements change only the top frame.
#pragma once

#include "parser/stmt.h"

#include <cstdint>
#include <optional>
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

// The pending exit byte: an executed Exit statement whose construct has not been left yet. Two more
// kinds end every statement list up to a runner of the procedure's top-level statements: Resume (an
// error handler's Resume statement ran; the handler's runner takes it) and Jump (a Resume label
// ended the statement whose failure was taken; the body runner takes the label, which is pending).
enum class PendingExit : uint8_t { For = 0, Do = 1, Sub = 2, Function = 3, Resume = 4, Jump = 5, None = 255 };

// Where a Resume statement sends execution back to.
enum class ResumeKind : uint8_t {
  Next,   // Resume Next: the statement after the one whose failure the handler took
  Again,  // Resume: that statement once more
  Label,  // Resume label: the label, as a GoTo would
};

class ModuleCode;

struct CallFrame {
  // The procedure record's (lower-case) name, in the record itself: the call holds its procedure's
  // entry, and with it the module code, for as long as the frame is on the stack.
  std::string_view procedure;
  OnErrorHandler handler;
  // The body the frame runs (set by the body runner): an On Error GoTo label is found among its
  // top-level statements; the exit that ends it when its error handler runs off its end.
  const ModuleCode* code = nullptr;
  StmtBlock body{};
  size_t top_index = 0;  // the top-level statement the body runner is running
  PendingExit ends_with = PendingExit::Sub;
  // An error handler of this frame is running: a failure was taken and no Resume has ended it yet.
  // `taken` is the handler that took it, armed again by Resume unless the handler code armed
  // another one meanwhile.
  bool handling = false;
  // The handler's label is inside a block that holds the failing statement: the failure became a
  // jump to it and the handler code runs where the label is, active until a Resume label, an On
  // Error GoTo -1 or the end of the procedure (a Resume that would go back is refused).
  bool handler_jumped = false;
  std::optional<OnErrorHandler> taken;
  // The Resume statement that ended the handler.
  ResumeKind resume = ResumeKind::Next;
  std::string resume_label;
};

}  // namespace vorpane
