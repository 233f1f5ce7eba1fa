// What a failed run leaves behind besides its message: the termination class chosen from the
// message, and the Err evidence.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <string_view>

namespace vorpane {

struct VmState;

enum class TerminationClass : uint8_t {
  UndefinedVariable = 0,
  UnknownProcedure = 1,
  SheetNotFound = 2,
  MsgBoxBlocked = 3,
  ObjectNotSet = 4,
  SecurityBlocked = 5,
  Other = 6,
  Unset = 255,
};

// The class of a failure message, by its prefix and suffix (byte-exact).
TerminationClass termination_class_for_message(std::string_view message);

// Nothing for a success. For a failure: sets the termination class when it is still unset, and
// replaces the Err evidence with the pending Err.Raise record, else the Err fields when Err holds
// something, else the message's own number and text.
void classify_run_failure(VmState& state, const Result<void>& result);

}  // namespace vorpane
