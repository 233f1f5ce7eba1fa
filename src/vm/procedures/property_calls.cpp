/*
 * Runs the Property Get, Let and Set procedures of class instances. Each call resolves the
 * procedure, matches the index arguments to its parameters, binds them, checks the call depth,
 * runs the body and then writes ByRef parameters back to the caller's variables. Value and object
 * reads share property_get; a Let evaluates its value and hands over to invoke_property_let, which
 * also serves callers that already have a value. In a Let or Set the last parameter receives the
 * assigned value and those before it are index parameters. Write-backs come before the body's own
 * error is returned.
 */
#include "vm/procedures/property_calls.h"

#include "vm/engine/declared_types.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/procedures/argument_binding.h"
#include "vm/procedures/bound_call.h"
#include "vm/procedures/byref_bindings.h"
#include "vm/procedures/byref_targets.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_messages.h"
#include "vm/procedures/instance_release.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/proc_entry.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

namespace vorpane {
namespace {

// The view points into the procedure's record, so it is good only while the entry is held. No
// value means there is no function record or no declared return type.
std::optional<std::string_view> return_type(const ProcEntry& proc) {
  if (proc.function != nullptr && proc.function->return_type) return std::string_view(*proc.function->return_type);
  return std::nullopt;
}

// Resolution of a property of one kind and the Private rule (skipped through an interface).
Result<ProcHandle> accessible_property(VmState& state, uint64_t instance, Symbol name, PropertyKind kind,
                                       std::optional<std::string_view> interface_name) {
  auto resolved = resolve_class_property(state, instance, name, kind, interface_name);
  if (!resolved) return fail(std::move(resolved.error()));
  if (!resolved->through_interface) {
    if (auto access = check_private_member_access(state, instance, symbol_name(state, name),
                                                  is_private_procedure(*resolved->proc));
        !access) {
      return fail(std::move(access.error()));
    }
  }
  return resolved->proc;
}

// The first `count` parameters of a property procedure, for matching its index arguments.
Procedure index_parameters(const Procedure& p, size_t count) {
  // `count` must not exceed the length of any of the three lists, because the iterators are not
  // checked. For a Let with the parameters (i, j, v) a count of 2 keeps i and j, so that no index
  // argument is matched to v. The other fields keep their defaults: the copy serves for matching,
  // not for running.
  Procedure q;
  q.name = p.name;
  q.param_names.assign(p.param_names.begin(), p.param_names.begin() + static_cast<ptrdiff_t>(count));
  q.param_types.assign(p.param_types.begin(), p.param_types.begin() + static_cast<ptrdiff_t>(count));
  q.params.assign(p.params.begin(), p.params.begin() + static_cast<ptrdiff_t>(count));
  return q;
}

// The arguments of the first `count` parameters (the index parameters) in parameter order, an
// omitted trailing Optional one marked: "Property {kind} '{}': {}" on a matching failure.
Result<std::vector<ExprId>> match_property_arguments(const ModuleCode& code, const ProcEntry& proc, size_t count,
                                                     std::span<const ExprId> args, PropertyKind kind,
                                                     std::string_view name) {
  auto matched = bind_optional_arguments(code, index_parameters(*proc.proc, count), args);
  if (!matched) return fail(msg_property_matching(kind, name, matched.error()));
  return matched;
}

// Binds the matched arguments of the first `count` parameters: omitted Optional parameters take
// their defaults (and join the omitted set), value parameters get their ByRef targets before the
// argument is evaluated, and each is converted to its declared type.
Result<BoundCallArguments> bind_property_arguments(VmState& state, const ModuleCode& code, const ProcEntry& proc,
                                                   size_t count, std::span<const ExprId> matched, PropertyKind kind,
                                                   std::string_view name) {
  // Objects bound so far sit only in `out`, so they are held here while later arguments are
  // evaluated, which can run more code.
  ArgumentObjectPins pins(state);
  const Procedure& p = *proc.proc;
  BoundCallArguments out;
  for (size_t i = 0; i < count; ++i) {
    const ParamDecl d = p.params[i];
    const auto type = parameter_type(proc, i);
    // `matched` may be shorter than `count`: a position past its end is treated like an argument
    // marked as omitted, and fails unless its parameter is Optional.
    if (i >= matched.size() || is_omitted_argument(code, matched[i])) {
      if (!is_optional_kind(d.kind)) return fail(msg_property_missing_argument(kind, name, p.param_names[i]));
      // The default belongs to the procedure's own module, so it is bound with *proc.code, while
      // the arguments that were passed are read from the caller's `code`.
      auto item = bind_omitted_argument(state, *proc.code, d.default_value, type);
      if (!item) return fail(std::move(item.error()));
      pins.hold(*item);
      out.items.push_back(std::move(*item));
      // Every path that adds an item adds one entry to both target lists too, empty if need be, so
      // that one index means the same parameter in all three.
      out.value_targets.emplace_back();
      out.object_targets.emplace_back();
      if (omitted_argument_is_missing(d.default_value, type)) out.omitted.push_back(proc.params[i]);
      continue;
    }
    std::optional<std::string> target;
    // A parameter of an object type gets no value target here. For the others the check comes
    // before the evaluation, so a refused argument fails without its expression having run; i + 1
    // is its position counted from one.
    if (!is_object_type_name(state, type)) {
      auto checked = check_byref_argument(state, code, d.kind, matched[i], name, i + 1);
      if (!checked) return fail(std::move(checked.error()));
      target = std::move(*checked);
    }
    auto item = bind_arguments(state, code, matched[i], type);
    if (!item) return fail(std::move(item.error()));
    pins.hold(*item);
    out.items.push_back(std::move(*item));
    out.value_targets.push_back(std::move(target));
    out.object_targets.emplace_back();
  }
  return out;
}

// The settings common to the three kinds of property. Let and Set also switch on value_parameter
// in the options they get back; a Get changes nothing.
BoundCallOptions property_options(uint64_t instance, ResultSlot slot, ExitsCleared clears) {
  BoundCallOptions options;
  options.slot = slot;
  options.module = ModuleSwitch::ModuleOnly;
  options.me = instance;
  options.clears = clears;
  return options;
}

// Only one member matters per read: the value when for_object is false, the object when it is
// true. The public wrappers take that one and drop the other.
struct GetOutcome {
  Value value;
  ObjectRef object = NothingRef{};
};

// `for_object` must agree with the declared return type: an object type can be read only as an
// object, and any other type, or none at all, only as a value. This is settled before any argument
// is bound, so a mismatched read runs no argument code.
Result<GetOutcome> property_get(VmState& state, uint64_t instance, Symbol name, const ModuleCode* caller,
                                std::span<const ExprId> args, std::optional<std::string_view> interface_name,
                                bool for_object) {
  const std::string written(symbol_name(state, name));
  auto resolved = accessible_property(state, instance, name, PropertyKind::Get, interface_name);
  if (!resolved) return fail(std::move(resolved.error()));
  // A copy of the handle keeps the entry, and the module it points into, alive while the body
  // runs; `type` below is a view into that module.
  const ProcHandle proc = *resolved;
  const auto type = return_type(*proc);
  const bool object_type = is_object_type_name(state, type);
  if (!for_object && object_type) return fail(msg_object_property_get_requires_set(written));
  if (for_object && !object_type) return fail(msg_property_get_not_object(written));
  const ModuleCode& code = caller != nullptr ? *caller : *proc->code;  // no caller: no arguments
  const size_t count = proc->params.size();
  auto matched = match_property_arguments(code, *proc, count, args, PropertyKind::Get, written);
  if (!matched) return fail(std::move(matched.error()));
  auto bound = bind_property_arguments(state, code, *proc, count, *matched, PropertyKind::Get, written);
  if (!bound) return fail(std::move(bound.error()));
  // Properties have no depth budget of their own; the shared check bounds a recursion through them.
  if (auto depth = check_call_depth(state); !depth) return fail(std::move(depth.error()));
  // Copied first, because *bound is moved into the call and the write-backs need the targets
  // afterwards.
  auto targets = bound->value_targets;
  BoundCallOutcome outcome =
      run_bound_call(state, *proc, std::move(*bound),
                     property_options(instance, for_object ? ResultSlot::Object : ResultSlot::Value,
                                      ExitsCleared::Function));
  pin_object(state, outcome.object);  // in no variable while the write-backs run
  auto written_back = write_back_bound_call(state, *proc, targets, {}, outcome);
  // Comes before the checks below, so that a failed write-back or body does not leave the pin
  // behind.
  unpin_object(state);
  // The write-back is attempted whatever became of the body, and when both fail its error is the
  // one reported.
  if (!written_back) return fail(std::move(written_back.error()));
  if (!outcome.body) return fail(std::move(outcome.body.error()));
  // `type` has a value here, since an object read without an object type was refused above.
  // Nothing fits every type; a property declared As Range whose body gives a worksheet fails.
  if (for_object && !object_matches_type(state, outcome.object, *type)) {
    return fail(msg_property_must_return(written, *type));
  }
  Result<GetOutcome> result{std::in_place};
  result->value = std::move(outcome.value);
  result->object = std::move(outcome.object);
  return result;
}

}  // namespace

Result<Value> call_property_get_for_value(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                                          std::span<const ExprId> args,
                                          std::optional<std::string_view> interface_name) {
  auto got = property_get(state, instance, name, &caller, args, interface_name, false);
  if (!got) return fail(std::move(got.error()));
  return std::move(got->value);
}

Result<ObjectRef> call_property_get_for_object(VmState& state, uint64_t instance, Symbol name,
                                               const ModuleCode& caller, std::span<const ExprId> args,
                                               std::optional<std::string_view> interface_name) {
  auto got = property_get(state, instance, name, &caller, args, interface_name, true);
  if (!got) return fail(std::move(got.error()));
  return std::move(got->object);
}

// Evaluates the assigned value before any index argument is bound. This first resolution only
// serves to learn how the value parameter is passed; invoke_property_let resolves again and
// applies the Private rule, so a Private property is refused only after the value has been
// evaluated.
Result<void> call_property_let(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                               std::span<const ExprId> index_args, ExprId value,
                               std::optional<std::string_view> interface_name) {
  const std::string written(symbol_name(state, name));
  auto resolved = resolve_class_property(state, instance, name, PropertyKind::Let, interface_name);
  if (!resolved) return fail(std::move(resolved.error()));
  const Procedure& p = *resolved->proc->proc;
  if (p.params.empty()) return fail(msg_property_no_value_parameter(PropertyKind::Let, written));
  // The value is the last argument, so its position is the parameter count: with two index
  // parameters it is checked as argument 3. The check comes before the evaluation, as it does for
  // index arguments.
  auto target = check_byref_argument(state, caller, p.params.back().kind, value, written, p.params.size());
  if (!target) return fail(std::move(target.error()));
  auto evaluated = vm_eval_expr(state, caller, value);
  if (!evaluated) return fail(std::move(evaluated.error()));
  if (auto budget = check_value_budgets(state, *evaluated); !budget) return budget;
  return invoke_property_let(state, instance, name, &caller, index_args, std::move(*evaluated), std::move(*target),
                             interface_name);
}

// Runs a Let with a value that is already computed. `value_target` names the caller's variable
// that receives the value parameter's final content; without one nothing is stored back for it.
Result<void> invoke_property_let(VmState& state, uint64_t instance, Symbol name, const ModuleCode* caller,
                                 std::span<const ExprId> index_args, Value value,
                                 std::optional<std::string> value_target,
                                 std::optional<std::string_view> interface_name) {
  const std::string written(symbol_name(state, name));
  auto resolved = accessible_property(state, instance, name, PropertyKind::Let, interface_name);
  if (!resolved) return fail(std::move(resolved.error()));
  const ProcHandle proc = *resolved;
  const size_t count = proc->params.size();
  // Also protects the subtractions below: count - 1 is unsigned and would wrap around at zero.
  // With the parameters (i, j, v) count is 3, the index arguments go to the first 2, and v is at
  // index 2.
  if (count == 0) return fail(msg_property_no_value_parameter(PropertyKind::Let, written));
  const ModuleCode& code = caller != nullptr ? *caller : *proc->code;  // no caller: no index arguments
  auto matched = match_property_arguments(code, *proc, count - 1, index_args, PropertyKind::Let, written);
  if (!matched) return fail(std::move(matched.error()));
  const auto value_type = parameter_type(*proc, count - 1);
  // A value parameter of an object type can only be assigned with Set. The check comes before the
  // index arguments are bound, so none of them is evaluated for a call that cannot go ahead.
  if (is_object_type_name(state, value_type)) return fail(msg_object_property_requires_set(written));
  auto bound = bind_property_arguments(state, code, *proc, count - 1, *matched, PropertyKind::Let, written);
  if (!bound) return fail(std::move(bound.error()));
  // The value converts to the value parameter's declared type, as an argument of a Sub does.
  auto converted = coerce_to_declared_type(state, std::move(value), value_type);
  if (!converted) return fail(std::move(converted.error()));
  // Added after the index arguments, so that the value lines up with the last parameter and there
  // is one item per parameter.
  bound->items.emplace_back(std::move(*converted));
  bound->value_targets.emplace_back();  // the value parameter is written back once, after the body
  bound->object_targets.emplace_back();
  if (auto depth = check_call_depth(state); !depth) return depth;
  auto targets = bound->value_targets;
  BoundCallOptions options = property_options(instance, ResultSlot::None, ExitsCleared::Sub);
  options.value_parameter = true;
  BoundCallOutcome outcome = run_bound_call(state, *proc, std::move(*bound), options);
  if (auto written_back = write_back_bound_call(state, *proc, targets, {}, outcome); !written_back) {
    return written_back;
  }
  // The last entry belongs to the value parameter only if the run gave one entry per parameter,
  // hence the size check: with the parameters (i, v) count is 2 and the entry used is values[1].
  // It is converted to the parameter's type on its way back.
  if (value_target && outcome.values.size() == count && outcome.values.back()) {
    auto stored = write_back_byref_coerced(state, *value_target, std::move(*outcome.values.back()), value_type);
    if (!stored) return stored;
  }
  // Returned last, so the write-backs have been made even when the body failed; an error in one of
  // them is reported instead of the body's.
  return outcome.body;
}

// Finds the variable a by-reference value parameter would write back to, evaluates the source
// object, and only then applies the Private rule and binds the index arguments. The first
// resolution supplies just the value parameter's kind and position.
Result<void> call_property_set(VmState& state, uint64_t instance, Symbol name, const ModuleCode& caller,
                               std::span<const ExprId> index_args, ObjectId source,
                               std::optional<std::string_view> interface_name) {
  const std::string written(symbol_name(state, name));
  auto first = resolve_class_property(state, instance, name, PropertyKind::Set, interface_name);
  if (!first) return fail(std::move(first.error()));
  const size_t count = first->proc->params.size();
  if (count == 0) return fail(msg_property_no_value_parameter(PropertyKind::Set, written));
  const ParamKind mode = first->proc->proc->params.back().kind;
  const ObjectNode& node = caller.exprs().object(source);
  std::optional<std::string> target;
  // Plain, ByRef and Optional parameters all write back to a source that is a plain variable;
  // other kinds leave `target` empty. A source that is no variable is refused only for an explicit
  // ByRef parameter, while a Plain or Optional one takes it and writes nothing back.
  if (node.kind == ObjectExprKind::Variable) {
    if (mode == ParamKind::Plain || mode == ParamKind::ByRef || mode == ParamKind::Optional) {
      target = std::string(caller.text(node.name()));
    }
  } else if (mode == ParamKind::ByRef) {
    return fail(msg_byref_object_set_argument(count, written));
  }
  auto object = vba_object_member(state, caller, source);
  if (!object) return fail(std::move(object.error()));

  // Looked up again now that the source has been evaluated. The procedure that runs and its
  // parameter count come from this lookup, not from `first`, which is why an empty parameter list
  // is checked a second time.
  auto resolved = accessible_property(state, instance, name, PropertyKind::Set, interface_name);
  if (!resolved) return fail(std::move(resolved.error()));
  const ProcHandle proc = *resolved;
  const size_t params = proc->params.size();
  if (params == 0) return fail(msg_property_no_value_parameter(PropertyKind::Set, written));
  auto matched = match_property_arguments(caller, *proc, params - 1, index_args, PropertyKind::Set, written);
  if (!matched) return fail(std::move(matched.error()));
  const auto value_type = parameter_type(*proc, params - 1);
  if (!is_object_type_name(state, value_type)) return fail(msg_property_set_requires_object(written));
  // Nothing passes for any type. Like the check above, this comes before the index arguments are
  // evaluated.
  if (!object_matches_type(state, *object, *value_type)) return fail(msg_property_set_requires_type(written, *value_type));
  // The object may be in no variable yet (New ...) while the index arguments run code.
  pin_object(state, *object);
  auto bound = bind_property_arguments(state, caller, *proc, params - 1, *matched, PropertyKind::Set, written);
  // Precedes the check of `bound`, so that a failed binding does not leave the object pinned.
  unpin_object(state);
  if (!bound) return fail(std::move(bound.error()));
  bound->items.emplace_back(std::move(*object));
  bound->value_targets.emplace_back();
  bound->object_targets.emplace_back();
  if (auto depth = check_call_depth(state); !depth) return depth;
  auto targets = bound->value_targets;
  BoundCallOptions options = property_options(instance, ResultSlot::None, ExitsCleared::Sub);
  options.value_parameter = true;
  BoundCallOutcome outcome = run_bound_call(state, *proc, std::move(*bound), options);
  if (auto written_back = write_back_bound_call(state, *proc, targets, {}, outcome); !written_back) {
    return written_back;
  }
  // Points the caller's variable at whatever object the parameter held at the end, which differs
  // from the source if the body assigned the parameter anew. The size check makes sure that the
  // last entry is the value parameter's.
  if (target && outcome.objects.size() == params && outcome.objects.back()) {
    auto stored = set_object_variable(state, state.program.symbols.intern(*target), std::move(*outcome.objects.back()));
    if (!stored) return stored;
  }
  return outcome.body;
}

// Reads the property named "item" with `index` as its single index argument. It goes through the
// object read, so a property of that name without an object return type fails.
Result<ObjectRef> call_property_get_item_object(VmState& state, uint64_t instance, const ModuleCode& caller,
                                                ExprId index, std::optional<std::string_view> interface_name) {
  const ExprId args[] = {index};
  return call_property_get_for_object(state, instance, state.program.symbols.intern("item"), caller, args,
                                      interface_name);
}

// Needs no caller code because it passes no index arguments: property_get then falls back on the
// procedure's own module. A property declared with an object type fails here, as this is a value
// read.
Result<Value> property_get_for_byref(VmState& state, uint64_t instance, std::string_view name) {
  auto got = property_get(state, instance, state.program.symbols.intern(name), nullptr, {}, std::nullopt, false);
  if (!got) return fail(std::move(got.error()));
  return std::move(got->value);
}

// Passes no value target, so a change the body makes to its value parameter is not stored
// anywhere.
Result<void> property_let_for_byref(VmState& state, uint64_t instance, std::string_view name, Value value) {
  return invoke_property_let(state, instance, state.program.symbols.intern(name), nullptr, {}, std::move(value),
                             std::nullopt, std::nullopt);
}

}  // namespace vorpane
