#include "vm/procedures/call_statement.h"

#include "vm/engine/unbuilt.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/proc_entry.h"

namespace vorpane {

Result<void> call_sub_statement(VmState& state, const ProcEntry& sub, const ModuleCode&, std::span<const ExprId> args) {
  // A Sub without parameters called without arguments needs no binding.
  if (sub.proc->param_names.empty() && args.empty()) return call_sub(state, sub, {}, {}, {});
  return fail(msg_not_built("Argument binding of Sub calls"));
}

}  // namespace vorpane
