// The Call statement and the bare call of a Sub of a standard module: binds the argument
// expressions to the Sub's parameters and runs it under the call protocol.
#pragma once

#include "parser/expr.h"
#include "vm/procedures/argument_binding.h"
#include "types/result.h"

#include <span>

namespace vorpane {

struct VmState;
class ModuleCode;
struct ProcEntry;

Result<void> call_sub_statement(VmState& state, const ProcEntry& sub, const ModuleCode& caller,
                                std::span<const ExprId> args, ArgumentPassing passing = ArgumentPassing::AsDeclared);

}  // namespace vorpane
