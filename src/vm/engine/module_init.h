// Module-level declarations at the start of a run: Types are registered, variables get the initial
// values of their declared types (variables that exist from an earlier run keep their values), and
// constants are evaluated afresh.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <string_view>

namespace vorpane {

struct VmState;
struct ModuleVariable;
class ModuleCode;

// Registers the module's Types (a key already present keeps its definition), then creates each
// module-level variable of the module that does not exist yet, in source order. The running
// module (current_module) must be the code's module.
Result<void> init_module_variables(VmState& state, const ModuleCode& code);

// The initial value of an array declared at module level (or as a class field) in `code`: a fixed
// array of its bounds, its elements the default of its element type; an empty dynamic array for x().
Result<Value> declared_array_value(VmState& state, const ModuleCode& code, const ModuleVariable& variable);

// Evaluates each module constant in source order, converts it to its declared type and stores it
// under (module, name); the first failure stops, leaving the later constants unstored.
Result<void> init_module_constants(VmState& state, const ModuleCode& code);

}  // namespace vorpane
