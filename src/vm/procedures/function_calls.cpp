#include "vm/procedures/function_calls.h"

#include "vm/procedures/call_arguments.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/proc_entry.h"

namespace vorpane {

Result<Value> call_function_for_value(VmState& state, const ProcEntry& function, const ModuleCode& caller,
                                      std::span<const ExprId> args, ArgumentPassing passing,
                                      const ArgumentPlan* plan) {
  if (!takes_object_route(state, function)) {
    // Arguments first (a Function called inside them runs before this call's depth check).
    std::string failure;
    {
      PlainArguments prepared;
      auto ready = prepare_plain_arguments(state, caller, function, args, prepared, passing, plan);
      if (ready) {
        return call_function_with_values(state, function, prepared.values.span(),
                                         prepared.bindings, prepared.omitted);
      }
      failure = std::move(ready.error());
    }
    // An object given to a Variant parameter reads as no value: such a call binds as objects.
    if (!passes_an_object(state, caller, args)) return fail(std::move(failure));
  }
  if (auto depth = check_call_depth(state); !depth) return fail(std::move(depth.error()));
  auto prepared = prepare_object_arguments(state, caller, function, args, passing);
  if (!prepared) return fail(std::move(prepared.error()));
  return run_with_object_arguments(state, function, std::move(*prepared), true);
}

}  // namespace vorpane
