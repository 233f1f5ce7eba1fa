#include "vm/procedures/call_statement.h"

#include "vm/procedures/call_arguments.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/proc_entry.h"

namespace vorpane {

Result<void> call_sub_statement(VmState& state, const ProcEntry& sub, const ModuleCode& caller,
                                std::span<const ExprId> args, ArgumentPassing passing) {
  if (!takes_object_route(state, sub)) {
    // The call-depth budget applies inside call_sub, after every argument has been evaluated.
    std::string failure;
    {
      PlainArguments prepared;
      auto ready = prepare_plain_arguments(state, caller, sub, args, prepared, passing);
      if (ready) {
        return call_sub(state, sub, prepared.values.span(), prepared.bindings, prepared.omitted);
      }
      failure = std::move(ready.error());
    }
    // An object given to a Variant parameter reads as no value: such a call binds as objects.
    if (!passes_an_object(state, caller, args)) return fail(std::move(failure));
  }
  // An object parameter: the budget is checked before any argument is evaluated.
  if (auto depth = check_call_depth(state); !depth) return depth;
  auto prepared = prepare_object_arguments(state, caller, sub, args, passing);
  if (!prepared) return fail(std::move(prepared.error()));
  auto ran = run_with_object_arguments(state, sub, std::move(*prepared), false);
  if (!ran) return fail(std::move(ran.error()));
  return {};
}

}  // namespace vorpane
