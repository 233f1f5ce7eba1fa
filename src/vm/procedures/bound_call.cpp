/*
 * Runs a procedure whose arguments are already bound and hands back its result together with the
 * last values of its ByRef parameters. run_bound_call first offers the call to compiled frame
 * code, which works on copies of the arguments, so a refusal leaves them whole for the general
 * path. That path keeps parameters and result in the shared local maps under their own names,
 * which is why the caller's bindings are set aside first and put back only after the finals are
 * read. write_back_bound_call then stores those finals in the live scope, so it belongs after the
 * run.
 */
#include "vm/procedures/bound_call.h"

#include "vm/procedures/byref_bindings.h"
#include "vm/procedures/byref_targets.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/frame_code.h"
#include "vm/procedures/frame_run.h"
#include "vm/procedures/proc_entry.h"
#include "vm/vm_state.h"

#include <algorithm>

namespace vorpane {
namespace {

// Pairs parameter i with target i and stops at the shorter list. A parameter already in the map
// has its target replaced, so a repeated name keeps one entry with the last target. With
// parameters (a, b) and targets (none, x), only b to x is added.
void fill_object_map(std::vector<ObjectByRefBinding>& map, const ProcEntry& proc,
                     std::span<const std::optional<std::string>> targets) {
  for (size_t i = 0; i < proc.params.size() && i < targets.size(); ++i) {
    if (!targets[i]) continue;
    auto existing = std::find_if(map.begin(), map.end(), [&](const ObjectByRefBinding& b) { return b.param == proc.params[i]; });
    if (existing != map.end()) {
      existing->target = *targets[i];
    } else {
      map.push_back(ObjectByRefBinding{proc.params[i], *targets[i]});
    }
  }
}

// A class's Sub or Function (Property Get) compiled into frame slots, run there with Me pushed
// (frame_run.h), its arguments values and its ByRef targets the caller's plain variables: false,
// with nothing changed, where the frame does not hold the call, and the general road runs it.
bool ran_on_frame(VmState& state, const ProcEntry& proc, BoundCallArguments& args, const BoundCallOptions& options,
                  BoundCallOutcome& outcome) {
  const FrameCode& code = *proc.frame_code;
  // The result slot must agree on both sides: a Value call needs code with a result slot, and a
  // None call needs code without one. For example, Value with result_slot -1 compares true with
  // false and is declined.
  if (!options.me || options.trace || options.value_parameter || options.slot == ResultSlot::Object ||
      (options.slot == ResultSlot::Value) != (code.result_slot >= 0) || options.module == ModuleSwitch::ModuleAndCompare ||
      !args.omitted.empty() || args.items.size() != proc.params.size()) {
    return false;
  }
  if (args.items.size() > FrameCode::kMaxSlots) return false;
  FrameValues frame_args(args.items.size());
  const std::span<Value> values = frame_args.span();
  for (size_t i = 0; i < args.items.size(); ++i) {
    Value* value = std::get_if<Value>(&args.items[i]);
    // An argument that is no plain Value, or a parameter with an object target, ends the attempt
    // here, before any run state has been touched.
    if (value == nullptr || (i < args.object_targets.size() && args.object_targets[i])) return false;
    values[i] = *value;  // a copy: the general road binds the items when the frame does not run
  }
  // The targets as insert_param_name_pairs binds them (one per parameter), held inline.
  absl::InlinedVector<ByRefBinding, BoundCallArguments::kInline> bindings;
  for (size_t i = 0; i < proc.params.size() && i < args.value_targets.size(); ++i) {
    if (!args.value_targets[i]) continue;
    const Symbol plain = plain_byref_target(state.program.symbols, *args.value_targets[i]);
    // The target's text is kept only when no plain symbol was found; readers of a binding test the
    // symbol first.
    bindings.push_back(ByRefBinding{proc.params[i], plain == kNoSymbol ? *args.value_targets[i] : std::string(), plain});
  }
  Value result;
  bool writes_back = false;
  // Me is popped before the outcome of the run is looked at, so a refused run leaves the stack as
  // it was for the general path, which pushes it again.
  state.run.me_stack.push_back(*options.me);
  const FrameRun ran =
      run_frame_code(state, proc, values, bindings, result, writes_back,
                     options.module == ModuleSwitch::ModuleOnly ? FrameEntry::ClassModule : FrameEntry::CallerModule);
  state.run.me_stack.pop_back();
  if (ran != FrameRun::Ran) return false;
  outcome.body = {};
  if (options.slot == ResultSlot::Value) outcome.value = std::move(result);
  // The parameters' last values for the caller's write-backs; none where a write-back would leave
  // the variable as it is (run_frame_code tells it).
  if (writes_back) {
    // Left empty, this list makes write_back_bound_call store no values, as its loop is bounded by
    // the list's size.
    outcome.values.resize(proc.params.size());
    for (size_t i = 0; i < proc.params.size() && i < args.value_targets.size(); ++i) {
      if (args.value_targets[i]) outcome.values[i] = std::move(values[i]);
    }
  }
  return true;
}

}  // namespace

// The type list may be shorter than the parameter list; a position past its end counts as
// undeclared. The view points into the procedure's own string and must not outlive it.
std::optional<std::string_view> parameter_type(const ProcEntry& proc, size_t i) {
  const auto& types = proc.proc->param_types;
  if (i < types.size() && types[i]) return std::string_view(*types[i]);
  return std::nullopt;
}

BoundCallOutcome run_bound_call(VmState& state, const ProcEntry& proc, BoundCallArguments args,
                                const BoundCallOptions& options) {
  if (proc.frame_code != nullptr) {
    BoundCallOutcome outcome;
    if (ran_on_frame(state, proc, args, options, outcome)) return outcome;
  }
  RunState& run = state.run;
  VbaVariables& vars = run.vars;
  // The frame goes first: the names set aside below are its group. Parameters are set aside with
  // the locals first, where ByRef targets find the caller's variables.
  push_call_frame(state, proc);
  shadow_local_names(state, proc.frame_names);
  bind_parameters(state, proc.params, args.items, proc.proc->param_types, proc.param_declarations);

  // The result slot: what the caller had under the procedure's name is set aside for the call.
  ShadowedBinding slot;
  slot.name = proc.name;
  if (options.slot != ResultSlot::None) {
    // Taken out rather than copied, so the body does not start with the caller's value as its
    // result.
    slot.value = vars.locals.take(proc.name);
    if (options.slot == ResultSlot::Object) {
      if (auto it = vars.local_objects.find(proc.name); it != vars.local_objects.end()) {
        slot.object = std::move(it->second);
        vars.local_objects.erase(it);
      }
      if (auto it = vars.local_object_types.find(proc.name); it != vars.local_object_types.end()) {
        slot.type = std::move(it->second);
        vars.local_object_types.erase(it);
      }
      // The return type goes in only after the caller's type entry was moved out, since
      // insert_or_assign would overwrite it.
      if (proc.function != nullptr && proc.function->return_type) {
        vars.local_object_types.insert_or_assign(proc.name, *proc.function->return_type);
      }
    }
  }

  const bool typed_result = options.slot == ResultSlot::Value && proc.typed_result();
  DeclaredType caller_result_declaration;
  if (typed_result) {
    caller_result_declaration = open_typed_result(state, proc);
  } else if (options.slot == ResultSlot::Value) {
    open_variant_result(state, proc);
  }

  // Recorded before either switch, so that leave_procedure_module gets the caller's module and
  // compare mode back in all three cases.
  ModuleScope caller{vars.current_module, run.compare_mode};
  if (options.module == ModuleSwitch::ModuleAndCompare) {
    caller = enter_procedure_module(state, proc);
  } else if (options.module == ModuleSwitch::ModuleOnly) {
    vars.current_module = proc.module;
  }
  if (options.me) run.me_stack.push_back(*options.me);
  if (options.trace) trace_procedure(state, "entry", std::nullopt, "Function", proc);
  {
    // The reference to the frame is confined to this block because the body run below may push
    // further frames.
    CallFrame& frame = run.call_stack.back();
    insert_param_name_pairs(state.program.symbols, frame.byref, proc.params, args.value_targets);
    fill_object_map(frame.object_byref, proc, args.object_targets);
    frame.omitted.assign(args.omitted.begin(), args.omitted.end());
  }
  // Needs both maps filled: it gives up when an object target is present, and otherwise may mark
  // the value bindings as unsynced, which spares the copy from the caller's variables before each
  // statement.
  settle_unshared_byref_bindings(state, proc);
  restore_static_locals(state, proc);

  BoundCallOutcome outcome;
  // A failure is kept in the outcome instead of returned here, so the teardown below runs for a
  // failed body too.
  outcome.body = run_block_from_label(state, *proc.code, proc.proc->body, options.clears);

  if (options.trace) {
    trace_procedure(state, outcome.body ? "exit" : "failure", run.current_span, "Function", proc);
  }
  // The body may have pushed frames past this one: the frame is found again.
  const SetAsideGroup set_aside = run.call_stack.back().set_aside;
  pop_call_frame(state, proc);
  if (options.me) run.me_stack.pop_back();
  leave_procedure_module(state, caller);

  if (options.slot == ResultSlot::Value) {
    // Read before the caller's own value returns under the same name. If the slot holds nothing,
    // the outcome keeps its default.
    if (auto v = vars.locals.take(proc.name)) outcome.value = std::move(*v);
    if (typed_result) close_typed_result(state, proc, caller_result_declaration);
  } else if (options.slot == ResultSlot::Object) {
    if (auto it = vars.local_objects.find(proc.name); it != vars.local_objects.end()) {
      outcome.object = std::move(it->second);
      vars.local_objects.erase(it);
    }
  }
  // The parameters still stand under their names in the local maps at this point; once
  // restore_local_names has run, those names mean the caller's variables again.
  outcome.values = collect_parameter_values(state, proc.params, args.value_targets);
  outcome.objects = collect_parameter_objects(state, proc.params, args.object_targets);
  if (options.value_parameter && !proc.params.empty()) {
    const size_t last = proc.params.size() - 1;
    // The collected lists may be empty, so they are widened first, which keeps what they hold.
    // With parameters (i, v), the size becomes 2 and v's final value lands at index 1, even
    // without a target.
    outcome.values.resize(proc.params.size());
    outcome.objects.resize(proc.params.size());
    if (const Value* v = vars.locals.find(proc.params[last])) outcome.values[last] = *v;
    if (auto it = vars.local_objects.find(proc.params[last]); it != vars.local_objects.end()) {
      outcome.objects[last] = it->second;
    }
  }
  restore_local_names(state, set_aside);
  reload_caller_statics(state);
  // A value slot has only a value to put back, and only if the caller had one; an object slot
  // returns value, object and type together.
  if (options.slot == ResultSlot::Value) {
    if (slot.value) vars.locals.set(proc.name, std::move(*slot.value));
  } else if (options.slot == ResultSlot::Object) {
    std::vector<ShadowedBinding> result_slot;
    result_slot.push_back(std::move(slot));
    restore_shadowed_bindings(state, std::move(result_slot));
  }
  return outcome;
}

// Moves the finals out of the outcome, so it can be used once per call. Stores made before a
// failure stay made. The outcome's body result is not consulted, which leaves it to the caller
// whether a failed body is written back.
Result<void> write_back_bound_call(VmState& state, const ProcEntry& proc,
                                   std::span<const std::optional<std::string>> value_targets,
                                   std::span<const std::optional<std::string>> object_targets,
                                   BoundCallOutcome& outcome) {
  for (size_t i = 0; i < value_targets.size() && i < outcome.values.size(); ++i) {
    // A target whose parameter ended without a value is skipped, so the caller's variable keeps
    // what it had. With targets (none, x) and finals (none, 5), only x is stored.
    if (!value_targets[i] || !outcome.values[i]) continue;
    auto written = write_back_byref_coerced(state, *value_targets[i], std::move(*outcome.values[i]),
                                            parameter_type(proc, i));
    if (!written) return written;
  }
  for (size_t i = 0; i < object_targets.size() && i < outcome.objects.size(); ++i) {
    if (!object_targets[i] || !outcome.objects[i]) continue;
    auto stored = set_object_variable(state, state.program.symbols.intern(*object_targets[i]),
                                      std::move(*outcome.objects[i]));
    if (!stored) return stored;
  }
  return {};
}

}  // namespace vorpane
