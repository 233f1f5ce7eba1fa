#include "vm/procedures/function_calls.h"

#include "vm/procedures/call_arguments.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/frame_code.h"
#include "vm/procedures/frame_bindings.h"
#include "vm/procedures/frame_run.h"
#include "vm/procedures/proc_entry.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace vorpane {
namespace {

// A call of a Function with frame code along its site's plan, every argument a copy, a bare name
// or an Optional's default (frame_code.h holds no other parameter): the arguments are evaluated
// and converted as the general road does it, and go to the frame as they are when the call
// changes no variable of the caller, with no binding list, no argument list and no set-aside.
// Anything else (a binding the write-back can change, a value the frame does not hold, a frame
// that gives up) takes the general road with the values made, as prepare_plain_arguments would
// have made them. Nothing, with the failure in `failure`, when the arguments could not be
// prepared (as prepare_plain_arguments fails: an object given to a Variant parameter then binds
// as objects).
std::optional<Result<Value>> call_frame_function(VmState& state, const ProcEntry& function, const ModuleCode& caller,
                                                 const ArgumentPlan& plan, std::string& failure) {
  const size_t n = plan.steps.size();
  // Copied without making the unused ones.
  union StepRoom {
    StepRoom() {}
    ArgumentStep steps[FrameCode::kMaxSlots];
  } room;
  const ArgumentStep* steps = std::uninitialized_copy_n(plan.steps.begin(), n, room.steps) - n;
  Symbol bound[FrameCode::kMaxSlots];
  FrameValues values(n);
  if (auto made = planned_values(state, caller, function, {steps, n}, values.span(), {bound, n}); !made) {
    failure = std::move(made.error());
    return std::nullopt;
  }
  if (frame_holds_unwritten(state, function, {bound, n})) {
    Value result;
    bool writes_back = false;
    if (run_frame_code(state, function, values.span(), {}, result, writes_back) == FrameRun::Ran) return result;
  }
  PlainArguments prepared;
  bind_planned_values(state, function, values.span(), {bound, n}, prepared);
  return call_function_with_values(state, function, prepared.values.span(), prepared.bindings, prepared.omitted);
}

}  // namespace

Result<Value> call_function_for_value(VmState& state, const ProcEntry& function, const ModuleCode& caller,
                                      std::span<const ExprId> args, ArgumentPassing passing,
                                      const ArgumentPlan* plan) {
  if (!takes_object_route(state, function)) {
    // Arguments first (a Function called inside them runs before this call's depth check).
    std::string failure;
    if (plan != nullptr && function.frame_code != nullptr && plan->values_only &&
        plan->steps.size() <= FrameCode::kMaxSlots) {
      if (auto called = call_frame_function(state, function, caller, *plan, failure)) return std::move(*called);
    } else {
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
