// Before a run: every class that Implements an interface must define its members.
#pragma once

#include "types/result.h"

namespace vorpane {

struct VmState;

Result<void> check_class_implements(VmState& state);

}  // namespace vorpane
