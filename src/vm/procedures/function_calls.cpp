#include "vm/procedures/function_calls.h"

#include "vm/engine/unbuilt.h"

namespace vorpane {

Result<Value> call_function_for_value(VmState&, const ProcEntry&, const ModuleCode&, std::span<const ExprId>) {
  return fail(msg_not_built("Function calls"));
}

}  // namespace vorpane
