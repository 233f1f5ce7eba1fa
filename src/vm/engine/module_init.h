// Module-level declarations at the start of a run: variables get the defaults of their declared
// types (existing ones are left as they are), constants are evaluated afresh.
#pragma once

#include "types/result.h"

namespace vorpane {

struct VmState;
class ModuleCode;

Result<void> init_module_variables(VmState& state, const ModuleCode& code);
Result<void> init_module_constants(VmState& state, const ModuleCode& code);

}  // namespace vorpane
