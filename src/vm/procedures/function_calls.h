// Calls of user Functions: for a value inside an expression, or as a statement with the value
// dropped.
#pragma once

#include "parser/expr.h"
#include "vm/procedures/argument_binding.h"
#include "types/result.h"
#include "types/value.h"

#include <span>

namespace vorpane {

struct VmState;
class ModuleCode;
struct ProcEntry;
struct ArgumentPlan;

// Binds the argument expressions (of `caller`) to the Function's parameters, runs it under the
// call protocol and gives its result. `plan`, when given, is the site's plan for the Function.
Result<Value> call_function_for_value(VmState& state, const ProcEntry& function, const ModuleCode& caller,
                                      std::span<const ExprId> args,
                                      ArgumentPassing passing = ArgumentPassing::AsDeclared,
                                      const ArgumentPlan* plan = nullptr);

}  // namespace vorpane
