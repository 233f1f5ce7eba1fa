/*
 * Runs the Subs and Functions of class instances, and module Functions whose result is wanted as
 * an object. A class call resolves the member to a procedure, applies the Private rule, turns the
 * caller's argument expressions into bound items with their write-back targets, checks the call
 * depth, runs the body, and finally writes ByRef results back to the caller. The target lists are
 * copied before the run because the bound arguments are moved into it, while the write-back needs
 * them afterwards. Objects held only by locals are pinned while other code can run, since a sweep
 * could otherwise take them.
 */
#include "vm/procedures/class_calls.h"

#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/procedures/argument_binding.h"
#include "vm/procedures/bound_call.h"
#include "vm/procedures/byref_targets.h"
#include "vm/procedures/call_arguments.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_messages.h"
#include "vm/procedures/instance_release.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/proc_entry.h"
#include "vm/vm_state.h"

#include <iterator>

namespace vorpane {
namespace {

// Gives nullopt when the entry has no function part or the Function declares no type. The view
// points into the parsed procedure, so whoever keeps it must also keep the procedure alive.
std::optional<std::string_view> return_type(const ProcEntry& proc) {
  if (proc.function != nullptr && proc.function->return_type) return std::string_view(*proc.function->return_type);
  return std::nullopt;
}

// Grows the three lists together, so that index i means the same parameter in each. The default
// targets are empty, which suits a ParamArray or an omitted parameter: neither has a caller's
// variable to write to.
void push_bound(BoundCallArguments& out, BoundArgument item, std::optional<std::string> value_target = std::nullopt,
                std::optional<std::string> object_target = std::nullopt) {
  out.items.push_back(std::move(item));
  out.value_targets.push_back(std::move(value_target));
  out.object_targets.push_back(std::move(object_target));
}

// Declared ahead of its body because the Sub binder below hands over to it.
Result<BoundCallArguments> prepare_class_function_arguments(VmState& state, const ModuleCode& caller,
                                                            const ProcEntry& proc, std::string_view member,
                                                            std::span<const ExprId> args, bool for_object,
                                                            ArgumentPassing passing);

// True when the Sub declares Optional or ParamArray parameters or the call names or leaves out an
// argument: the arguments are then bound as a Function's are.
bool binds_like_a_function(const ModuleCode& caller, const Procedure& p, std::span<const ExprId> args) {
  // The declaration alone can decide: a Sub with one Optional parameter takes the Function route
  // even when the call gives every argument by position.
  for (const ParamDecl& d : p.params) {
    if (d.kind == ParamKind::ParamArray || is_optional_kind(d.kind)) return true;
  }
  for (ExprId arg : args) {
    if (caller.expr(arg).kind == ExprKind::NamedArg || is_omitted_argument(caller, arg)) return true;
  }
  return false;
}

// A class Sub's arguments: one per parameter, bound by position; Optional parameters, named and
// left-out arguments as a Function binds them (object parameters taking their ByRef targets).
Result<BoundCallArguments> prepare_class_sub_arguments(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                                                       std::string_view member, std::span<const ExprId> args,
                                                       ArgumentPassing passing) {
  // The positional route below pairs args[i] with parameter i directly, which holds only because
  // named, left-out, Optional and ParamArray cases have been sent away first.
  const Procedure& p = *proc.proc;
  if (binds_like_a_function(caller, p, args)) {
    return prepare_class_function_arguments(state, caller, proc, member, args, true, passing);
  }
  // An object bound for an early parameter sits only in `out` while later arguments are evaluated,
  // and those may run procedures of their own. Each item is therefore held as soon as it is bound.
  ArgumentObjectPins pins(state);
  // The count must match exactly, and it is tested before any argument is evaluated: three
  // arguments for two parameters fail without side effects.
  if (args.size() != p.param_names.size()) return fail(msg_arity(member, p.param_names.size(), args.size()));
  BoundCallArguments out;
  for (size_t i = 0; i < args.size(); ++i) {
    // Messages count arguments from 1, so i = 0 is reported as argument 1.
    const uint64_t position = i + 1;
    // The declared kind is first adjusted by the passing mode of this call; the tests below must
    // use the adjusted kind, not the declaration.
    const ParamKind kind = passing_kind(param_declaration(p, i).kind, passing);
    const auto type = parameter_type(proc, i);
    const ExprNode& node = caller.expr(args[i]);
    std::optional<std::string> value_target;
    std::optional<std::string> object_target;
    // For an object parameter only a plain variable name can receive the object back. With
    // ParamKind::ByRef, another expression is an error unless it is a workbook object; with other
    // kinds it is passed without a target.
    if (is_object_type_name(state, type)) {
      if (node.kind == ExprKind::Name && binds_by_reference(kind)) {
        object_target = std::string(caller.text(node.name()));
      } else if (kind == ParamKind::ByRef && !is_workbook_object_argument(caller, args[i])) {
        return fail(msg_byref_object_argument(position, member));
      }
    } else {
      // The target is settled before the value is bound, one parameter at a time, so a bad
      // argument stops the call before the arguments to its right are looked at.
      auto target = setup_call_parameters(state, caller, kind, args[i], member, position);
      if (!target) return fail(std::move(target.error()));
      value_target = std::move(*target);
    }
    auto item = bind_arguments(state, caller, args[i], type);
    if (!item) return fail(std::move(item.error()));
    pins.hold(*item);
    push_bound(out, std::move(*item), std::move(value_target), std::move(object_target));
  }
  return out;
}

// A class Function's arguments: named matching, at least the required count, defaults for omitted
// Optional parameters, a ParamArray gathering the rest. Object parameters take a ByRef target only
// when the result is an object.
Result<BoundCallArguments> prepare_class_function_arguments(VmState& state, const ModuleCode& caller,
                                                            const ProcEntry& proc, std::string_view member,
                                                            std::span<const ExprId> args, bool for_object,
                                                            ArgumentPassing passing) {
  // Serves three callers: Subs that need Function-style matching, Functions called for a value and
  // Functions called for an object. As in the Sub binder, the pins cover objects that only `out`
  // holds while later arguments are evaluated.
  ArgumentObjectPins pins(state);
  const Procedure& p = *proc.proc;
  // From here on index i of the matched list stands for parameter i, whatever order the call wrote
  // its named arguments in.
  auto matched = match_named_arguments(caller, p, args);
  if (!matched) return fail(msg_function_matching(member, matched.error()));
  const ParameterCounts counts = parameter_counts(p);
  const uint64_t given = matched->size();
  // With required 1 and total 2, calls giving 1 or 2 arguments pass and those giving 0 or 3 fail.
  // A ParamArray lifts the upper limit but not the lower one.
  if (given < counts.required || (!counts.has_param_array && given > counts.total)) {
    return fail(msg_arity_at_least(member, counts.required, given));
  }
  BoundCallArguments out;
  for (size_t i = 0; i < p.param_names.size(); ++i) {
    const uint64_t position = i + 1;
    const ParamDecl d = param_declaration(p, i);
    const auto type = parameter_type(proc, i);
    // The array takes everything from its own position on: at i = 1 with four matched arguments,
    // subspan(1) gathers the last three. With none left the empty span makes an empty array. No
    // targets are recorded, so its elements are not written back.
    if (d.kind == ParamKind::ParamArray) {
      auto values = eval_args(state, caller, i < matched->size() ? std::span<const ExprId>(*matched).subspan(i)
                                                                 : std::span<const ExprId>());
      if (!values) return fail(std::move(values.error()));
      push_bound(out, Value::array(std::move(*values)));
      continue;
    }
    // An argument can be absent by lying past the end of the list or by being a gap in it. The
    // count test above does not catch a gap: with a required first parameter, f(, 2) gives two
    // arguments and is refused only here.
    if (i >= matched->size() || is_omitted_argument(caller, (*matched)[i])) {
      if (!is_optional_kind(d.kind)) return fail(msg_class_function_missing_argument(member, p.param_names[i]));
      // The default belongs to the declaration, so it is bound in the module of the called
      // procedure and not in the caller's.
      auto item = bind_omitted_argument(state, *proc.code, d.default_value, type);
      if (!item) return fail(std::move(item.error()));
      pins.hold(*item);
      push_bound(out, std::move(*item));
      // The item is pushed in either case; this list additionally names the parameters whose
      // omission the body must be able to see.
      if (omitted_argument_is_missing(d.default_value, type)) out.omitted.push_back(proc.params[i]);
      continue;
    }
    const ExprId arg = (*matched)[i];
    const ExprNode& node = caller.expr(arg);
    const ParamKind kind = passing_kind(d.kind, passing);
    const bool by_reference = binds_by_reference(kind);
    std::optional<std::string> value_target;
    std::optional<std::string> object_target;
    if (is_object_type_name(state, type)) {
      // A call for a value skips this block: its object parameters get no target and raise no
      // ByRef error, which is why that caller later passes an empty list of object targets.
      if (for_object) {
        if (node.kind == ExprKind::Name && by_reference) {
          object_target = std::string(caller.text(node.name()));
        } else if (kind == ParamKind::ByRef && !is_workbook_object_argument(caller, arg)) {
          return fail(msg_byref_object_argument(position, member));
        }
      }
    } else if (by_reference) {
      // No target comes back for an expression that is neither a variable nor an element. That is
      // an error for ParamKind::ByRef, except in parentheses: f((x)) passes the value and leaves x
      // unchanged.
      auto target = variable_or_element_target(state, caller, node);
      if (!target) return fail(std::move(target.error()));
      value_target = std::move(*target);
      if (!value_target && kind == ParamKind::ByRef && !node.parenthesised()) return fail(msg_byref_scalar_argument(position, member));
    }
    auto item = bind_arguments(state, caller, arg, type);
    if (!item) return fail(std::move(item.error()));
    pins.hold(*item);
    push_bound(out, std::move(*item), std::move(value_target), std::move(object_target));
  }
  return out;
}

// Resolution and the Private rule of a class member call.
Result<ResolvedMember> checked_member(VmState& state, uint64_t instance, std::string_view member,
                                      Result<ResolvedMember> resolved) {
  // Takes the resolver's result as it is, so a failed lookup passes straight through with its own
  // message.
  if (!resolved) return resolved;
  // VBA classes usually declare the procedures that implement an interface Private, so a call that
  // came through the interface must not be tested for it.
  if (!resolved->through_interface) {
    if (auto access = check_private_member_access(state, instance, member, is_private_procedure(*resolved->proc));
        !access) {
      return fail(std::move(access.error()));
    }
  }
  return resolved;
}

}  // namespace

Result<void> call_class_sub(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                            std::span<const ExprId> args, std::optional<std::string_view> interface_name,
                            ArgumentPassing passing) {
  const std::string member(symbol_name(state, name));
  auto resolved = resolve_class_sub(state, instance, name, interface_name);
  if (!resolved) return fail(std::move(resolved.error()));
  // A statement may call Class_Initialize and Class_Terminate of any instance.
  if (!resolved->through_interface && member != "class_initialize" && member != "class_terminate") {
    if (auto access = check_private_member_access(state, instance, member, is_private_procedure(*resolved->proc));
        !access) {
      return access;
    }
  }
  // Copying the handle keeps the procedure alive should its class be replaced while the arguments
  // or the body run.
  const ProcHandle sub = resolved->proc;
  // Binding comes before the depth check, so the arguments' side effects and errors happen even
  // when the call itself is then refused.
  auto bound = prepare_class_sub_arguments(state, caller, *sub, member, args, passing);
  if (!bound) return fail(std::move(bound.error()));
  // Class members have no depth budget of their own; the shared check keeps a recursion through
  // them from exhausting the interpreter's stack.
  if (auto depth = check_call_depth(state); !depth) return depth;
  auto value_targets = bound->value_targets;
  auto object_targets = bound->object_targets;
  BoundCallOptions options;
  options.module = ModuleSwitch::ModuleOnly;
  options.me = instance;
  options.clears = ExitsCleared::Sub;
  BoundCallOutcome outcome = run_bound_call(state, *sub, std::move(*bound), options);
  // The write-back is called whether or not the body failed, and it receives the outcome. Its own
  // error is reported first; otherwise the body's result stands. The Function calls below keep the
  // same order.
  if (auto written = write_back_bound_call(state, *sub, value_targets, object_targets, outcome); !written) {
    return written;
  }
  return outcome.body;
}

Result<Value> call_class_function_for_value(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                                            std::span<const ExprId> args,
                                            std::optional<std::string_view> interface_name,
                                            ArgumentPassing passing) {
  const std::string member(symbol_name(state, name));
  auto resolved = checked_member(state, instance, member, resolve_class_function(state, instance, name, interface_name));
  if (!resolved) return fail(std::move(resolved.error()));
  const ProcHandle function = resolved->proc;
  // Refused before any argument is bound, so a call that needed Set has no side effects from its
  // arguments.
  if (is_object_type_name(state, return_type(*function))) return fail(msg_object_function_requires_set(member));
  auto bound = prepare_class_function_arguments(state, caller, *function, member, args, false, passing);
  if (!bound) return fail(std::move(bound.error()));
  if (auto depth = check_call_depth(state); !depth) return fail(std::move(depth.error()));
  auto value_targets = bound->value_targets;
  BoundCallOptions options;
  options.slot = ResultSlot::Value;
  options.me = instance;
  options.clears = ExitsCleared::SubOrFunction;
  BoundCallOutcome outcome = run_bound_call(state, *function, std::move(*bound), options);
  if (auto written = write_back_bound_call(state, *function, value_targets, {}, outcome); !written) {
    return fail(std::move(written.error()));
  }
  // outcome.value is taken only after both the write-back and the body have succeeded.
  if (!outcome.body) return fail(std::move(outcome.body.error()));
  return std::move(outcome.value);
}

Result<ObjectRef> call_class_function_for_object(VmState& state, uint64_t instance, Symbol name,
                                                 const ModuleCode& caller, std::span<const ExprId> args,
                                                 std::optional<std::string_view> interface_name) {
  const std::string member(symbol_name(state, name));
  auto resolved = checked_member(state, instance, member, resolve_class_function(state, instance, name, interface_name));
  if (!resolved) return fail(std::move(resolved.error()));
  const ProcHandle function = resolved->proc;
  // This view is read again after the body has run, so the function handle must stay held to the
  // end of the call.
  const auto type = return_type(*function);
  // The type test at the end dereferences `type`, so a Function without a declared return type has
  // to leave here.
  if (!is_object_type_name(state, type)) return fail(msg_class_function_not_object(member));
  // Passing true gives object parameters their ByRef targets, which the copied object_targets list
  // then carries to the write-back.
  auto bound = prepare_class_function_arguments(state, caller, *function, member, args, true, ArgumentPassing::AsDeclared);
  if (!bound) return fail(std::move(bound.error()));
  if (auto depth = check_call_depth(state); !depth) return fail(std::move(depth.error()));
  auto value_targets = bound->value_targets;
  auto object_targets = bound->object_targets;
  BoundCallOptions options;
  options.slot = ResultSlot::Object;
  options.me = instance;
  options.clears = ExitsCleared::SubOrFunction;
  BoundCallOutcome outcome = run_bound_call(state, *function, std::move(*bound), options);
  // The result is in no variable while the write-backs run, which may start a sweep.
  pin_object(state, outcome.object);
  auto written = write_back_bound_call(state, *function, value_targets, object_targets, outcome);
  // unpin_object names no object, so it must pair with the pin above. It runs before the returns
  // below so that no error path leaves the pin behind.
  unpin_object(state);
  if (!written) return fail(std::move(written.error()));
  if (!outcome.body) return fail(std::move(outcome.body.error()));
  // This test comes last: when the body returns an object of the wrong type, the ByRef results
  // have already reached the caller's variables.
  if (!object_matches_type(state, outcome.object, *type)) return fail(msg_class_function_must_return(member, *type));
  return std::move(outcome.object);
}

Result<ObjectRef> call_function_for_object(VmState& state, const ProcEntry& function, const ModuleCode& caller,
                                           std::span<const ExprId> args) {
  // Unlike the class calls above, the depth is checked first, so at the limit no argument is
  // evaluated.
  if (auto depth = check_call_depth(state); !depth) return fail(std::move(depth.error()));
  if (!is_object_type_name(state, return_type(function))) return fail(msg_function_not_object(function.proc->name));
  auto prepared = prepare_object_arguments(state, caller, function, args);
  if (!prepared) return fail(std::move(prepared.error()));
  BoundCallArguments bound;
  // The object-argument binder returns its lists in containers of another type, so the elements
  // are moved across one by one. All lists must be carried over in the same order, since an index
  // ties an item to its targets.
  bound.items.assign(std::make_move_iterator(prepared->items.begin()), std::make_move_iterator(prepared->items.end()));
  bound.value_targets.assign(std::make_move_iterator(prepared->value_targets.begin()),
                             std::make_move_iterator(prepared->value_targets.end()));
  bound.object_targets.assign(std::make_move_iterator(prepared->object_targets.begin()),
                              std::make_move_iterator(prepared->object_targets.end()));
  bound.omitted = std::move(prepared->omitted);
  auto value_targets = bound.value_targets;
  auto object_targets = bound.object_targets;
  BoundCallOptions options;
  // No instance is set as Me here, because a module Function belongs to none.
  options.slot = ResultSlot::Object;
  options.module = ModuleSwitch::ModuleAndCompare;
  options.trace = true;
  options.clears = ExitsCleared::SubOrFunction;
  BoundCallOutcome outcome = run_bound_call(state, function, std::move(bound), options);
  // As in the class version, the result is in no variable until this function returns, so it is
  // pinned across the write-back.
  pin_object(state, outcome.object);
  auto written = write_back_bound_call(state, function, value_targets, object_targets, outcome);
  unpin_object(state);
  if (!written) return fail(std::move(written.error()));
  if (!outcome.body) return fail(std::move(outcome.body.error()));
  return std::move(outcome.object);
}

}  // namespace vorpane
