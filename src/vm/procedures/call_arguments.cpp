#include "vm/procedures/call_arguments.h"

#include "vm/engine/declared_types.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/procedures/argument_binding.h"
#include "vm/procedures/argument_plan.h"
#include "vm/procedures/byref_bindings.h"
#include "vm/procedures/byref_targets.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/instance_release.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/proc_entry.h"
#include "vm/vm_state.h"

#include <algorithm>

namespace vorpane {
namespace {

std::optional<std::string_view> declared_type(const Procedure& p, size_t i) {
  if (i < p.param_types.size() && p.param_types[i]) return std::string_view(*p.param_types[i]);
  return std::nullopt;
}

// A failure the diagnosis reports for the whole call (position 0) or for one parameter.
std::string recorded(VmState& state, const Procedure& p, uint64_t position, std::string message) {
  std::optional<std::string_view> parameter;
  if (position > 0 && position <= p.param_names.size()) parameter = p.param_names[position - 1];
  return record_argument_failure(state, p.name, position, parameter, std::move(message));
}

// Matching and the argument count, common to both routes. Arguments without names are the
// parameters' in order, as written: only a call with named arguments builds a list (in `storage`).
Result<std::span<const ExprId>> matched_arguments(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                                                  std::span<const ExprId> args, bool at_least,
                                                  std::vector<ExprId>& storage) {
  const Procedure& p = *proc.proc;
  std::span<const ExprId> matched = args;
  const auto is_named_argument = [&](ExprId a) { return a != kNoExpr && caller.expr(a).kind == ExprKind::NamedArg; };
  if (std::any_of(args.begin(), args.end(), is_named_argument)) {
    auto named = match_named_arguments(caller, p, args);
    if (!named) return fail(recorded(state, p, 0, std::move(named.error())));
    storage = std::move(*named);
    matched = storage;
  }
  const ParameterCounts& counts = proc.param_counts;
  const uint64_t given = matched.size();
  if (given < counts.required || (!counts.has_param_array && given > counts.total)) {
    return fail(recorded(state, p, 0,
                         at_least ? msg_arity_at_least(p.name, counts.required, given)
                                  : msg_arity(p.name, counts.required, given)));
  }
  return matched;
}

// The values of a ParamArray: every argument from `from` on.
Result<Value> param_array_values(VmState& state, const ModuleCode& caller, std::span<const ExprId> matched,
                                 size_t from) {
  auto values = eval_args(state, caller, from < matched.size() ? matched.subspan(from) : std::span<const ExprId>());
  if (!values) return fail(std::move(values.error()));
  return Value::array(std::move(*values));
}

// An omitted or missing argument: its parameter needs to be Optional. The default written in the
// declaration, or kNoExpr for an Optional without one.
Result<ExprId> default_of(VmState& state, const Procedure& p, size_t i) {
  const ParamDecl d = param_declaration(p, i);
  if (!is_optional_kind(d.kind)) return fail(recorded(state, p, i + 1, msg_missing_required_argument(i + 1, p.name)));
  return d.default_value;
}

// A missing Optional of the caller, passed on by its bare name to an Optional Variant without a
// default, is missing in the callee too: VBA passes the missing marker along.
bool passes_missing_argument(VmState& state, const ModuleCode& caller, const Procedure& p, size_t i, ExprId arg) {
  // Asked for every argument of every call: a caller with no missing argument of its own answers
  // before anything else.
  if (state.run.call_stack.empty() || state.run.call_stack.back().omitted.empty()) return false;
  const ParamDecl d = param_declaration(p, i);
  if (!is_optional_kind(d.kind) || !omitted_argument_is_missing(d.default_value, declared_type(p, i))) return false;
  const ExprNode& node = caller.expr(arg);
  if (node.kind != ExprKind::Name) return false;
  const Symbol name = resolve_symbol(state.program.symbols, caller, node.name());
  const auto& omitted = state.run.call_stack.back().omitted;
  return std::find(omitted.begin(), omitted.end(), name) != omitted.end();
}

}  // namespace

// Whether an argument written as a bare name stands for an object (an object variable,
// ActiveSheet, ThisWorkbook): a Variant parameter then takes the object.
bool names_an_object(VmState& state, const ModuleCode& caller, ExprId arg) {
  const ExprNode& node = caller.expr(arg);
  if (node.kind != ExprKind::Name) return false;
  if (find_object_var(state, resolve_symbol(state.program.symbols, caller, node.name())) != nullptr) return true;
  const std::optional<Result<ObjectRef>> object = object_of_expression(state, caller, arg);
  return object && *object;
}

bool passes_an_object(VmState& state, const ModuleCode& caller, std::span<const ExprId> args) {
  return std::any_of(args.begin(), args.end(), [&](ExprId a) {
    if (names_an_object(state, caller, a)) return true;
    if (caller.expr(a).kind == ExprKind::Name) return false;
    // Worksheets(1), Range("A1"): an object form written with its arguments.
    const std::optional<Result<ObjectRef>> object = object_of_expression(state, caller, a);
    return object && *object;
  });
}

bool takes_object_route(const VmState& state, const ProcEntry& proc) {
  switch (proc.object_params) {
    case ProcEntry::ObjectParams::None:
      return false;
    case ProcEntry::ObjectParams::Always:
      return true;
    case ProcEntry::ObjectParams::IfClass:
      break;
  }
  for (const auto& type : proc.proc->param_types) {
    if (type && is_object_type_name(state, *type)) return true;
  }
  return false;
}

namespace {

// The caller's missing argument passed on by its bare name (`name`): missing in the callee too.
bool caller_argument_missing(const VmState& state, Symbol name) {
  if (state.run.call_stack.empty()) return false;
  const std::vector<Symbol>& omitted = state.run.call_stack.back().omitted;
  return !omitted.empty() && std::find(omitted.begin(), omitted.end(), name) != omitted.end();
}

// Takes a list of a call that returned for the bindings, with its storage (the call protocol
// keeps them), before the first binding of a call.
void take_spare_bindings(VmState& state, PlainArguments& out) {
  std::vector<std::vector<ByRefBinding>>& spare = state.run.spare_byref_maps;
  if (out.bindings.capacity() == 0 && !spare.empty()) {
    out.bindings = std::move(spare.back());
    spare.pop_back();
  }
}

// The value of parameter `i`'s argument, converted to the parameter's declared type, into `out`:
// `expr` is the caller's argument, or (`absent`) the default of the callee's module, kNoExpr for
// none.
// Inlined in its callers: a call per argument costs the everyday call ~40 instructions.
[[gnu::always_inline]] inline Result<void> argument_value(VmState& state, const ModuleCode& code, const ProcEntry& proc,
                                                          size_t i, ExprId expr, bool absent, Value& out) {
  const Procedure& p = *proc.proc;
  const uint64_t position = i + 1;
  // An Optional without a default starts Empty, which the declared type turns into its default.
  auto value = expr == kNoExpr ? Result<Value>(Value::empty()) : vm_eval_expr(state, code, expr);
  if (!value) return fail(std::move(value.error()));
  // A Variant variable Set to an object reads Empty as a value: the call binds it as the object.
  if (value->is_empty() && !absent && names_an_object(state, code, expr)) return fail(kMsgObjectRequired);
  const BoundaryType boundary = i < proc.param_boundaries.size() ? proc.param_boundaries[i] : BoundaryType{};
  if (boundary.scalar == ScalarType::None && !boundary.array) {
    // A Variant parameter takes the value as it is.
    out = std::move(*value);
    return {};
  }
  auto coerced = coerce_to_boundary_type(std::move(*value), boundary);
  if (!coerced) return fail(recorded(state, p, position, msg_argument_coercion(position, p.name, coerced.error())));
  out = std::move(*coerced);
  return {};
}

// argument_value, appended to the call's values.
[[gnu::always_inline]] inline Result<void> push_argument_value(VmState& state, const ModuleCode& code,
                                                               const ProcEntry& proc, size_t i, ExprId expr,
                                                               bool absent, PlainArguments& out) {
  Value value;
  if (auto made = argument_value(state, code, proc, i, expr, absent, value); !made) return made;
  out.values.push_back(std::move(value));
  return {};
}

// The variable a bare name given ByRef binds: its symbol, or kNoSymbol when the name is a
// constant's or a Function's (a value, passed as a copy).
[[gnu::always_inline]] inline Symbol variable_step_binds(VmState& state, const ModuleCode& caller,
                                                         const ArgumentStep& step) {
  return byref_names_value(state, caller, caller.expr(step.expr).name()) ? kNoSymbol : step.name;
}

// prepare_plain_arguments along the call site's plan: what the plan settled is not asked again.
Result<void> prepare_planned_arguments(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                                       const ArgumentPlan& plan, std::span<const ExprId> args, PlainArguments& out) {
  const Procedure& p = *proc.proc;
  // The steps are copied: a Function called by an argument may make plans of its own, which can
  // move this one, or run an event handler whose run installs procedures and drops every plan.
  const absl::InlinedVector<ArgumentStep, 4> steps = plan.steps;
  const size_t n = steps.size();
  for (size_t i = 0; i < n; ++i) {
    const ArgumentStep& step = steps[i];
    const uint64_t position = i + 1;
    if (step.form == ArgumentStep::Form::List) {
      auto values = param_array_values(state, caller, args, i);
      if (!values) return fail(std::move(values.error()));
      out.values.push_back(std::move(*values));
      continue;
    }
    const bool absent = step.form == ArgumentStep::Form::Default;
    // A default belongs to the callee's module; a written argument to the caller's.
    const ModuleCode& code = absent ? *proc.code : caller;
    Symbol plain = kNoSymbol;
    std::string target;
    bool binds = false;
    if (step.form == ArgumentStep::Form::Variable) {
      plain = variable_step_binds(state, caller, step);
      binds = plain != kNoSymbol;
    } else if (step.form == ArgumentStep::Form::Decided) {
      auto binding = setup_call_parameters(state, caller, step.kind, step.expr, p.name, position);
      if (!binding) return fail(recorded(state, p, position, std::move(binding.error())));
      if (*binding) {
        binds = true;
        plain = plain_byref_target(state.program.symbols, **binding);
        if (plain == kNoSymbol) target = std::move(**binding);
      }
    }
    if (auto pushed = push_argument_value(state, code, proc, i, step.expr, absent, out); !pushed) return pushed;
    if (binds) {
      take_spare_bindings(state, out);
      // One step per parameter: no earlier binding of the parameter to replace.
      ByRefBinding& binding = out.bindings.emplace_back();
      binding.param = proc.params[i];
      binding.target = std::move(target);
      binding.plain = plain;
    }
    if (step.may_be_missing && (absent || caller_argument_missing(state, step.name))) {
      out.omitted.push_back(proc.params[i]);
    }
  }
  return {};
}

}  // namespace

Result<void> planned_values(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                            std::span<const ArgumentStep> steps, std::span<Value> values, std::span<Symbol> bound) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const ArgumentStep& step = steps[i];
    bound[i] = step.form == ArgumentStep::Form::Variable ? variable_step_binds(state, caller, step) : kNoSymbol;
    // A default belongs to the callee's module; a written argument to the caller's.
    const bool absent = step.form == ArgumentStep::Form::Default;
    if (auto made = argument_value(state, absent ? *proc.code : caller, proc, i, step.expr, absent, values[i]); !made) {
      return made;
    }
  }
  return {};
}

void bind_planned_values(VmState& state, const ProcEntry& proc, std::span<Value> values, std::span<const Symbol> bound,
                         PlainArguments& out) {
  for (size_t i = 0; i < values.size(); ++i) {
    out.values.push_back(std::move(values[i]));
    if (bound[i] == kNoSymbol) continue;
    take_spare_bindings(state, out);
    ByRefBinding& binding = out.bindings.emplace_back();
    binding.param = proc.params[i];
    binding.plain = bound[i];
  }
}

Result<void> prepare_plain_arguments(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                                     std::span<const ExprId> args, PlainArguments& out, ArgumentPassing passing,
                                     const ArgumentPlan* plan) {
  if (plan == nullptr) plan = argument_plan(state, caller, proc, args, passing);
  if (plan != nullptr) {
    return prepare_planned_arguments(state, caller, proc, *plan, args, out);
  }
  const Procedure& p = *proc.proc;
  std::vector<ExprId> named;
  auto matched = matched_arguments(state, caller, proc, args, false, named);
  if (!matched) return fail(std::move(matched.error()));
  const size_t n = p.param_names.size();
  for (size_t i = 0; i < n; ++i) {
    const uint64_t position = i + 1;
    const ParamDecl d = param_declaration(p, i);
    if (d.kind == ParamKind::ParamArray) {
      auto values = param_array_values(state, caller, *matched, i);
      if (!values) return fail(std::move(values.error()));
      out.values.push_back(std::move(*values));
      continue;
    }
    const bool absent = i >= matched->size() || is_omitted_argument(caller, (*matched)[i]);
    // A default belongs to the callee's module; a written argument to the caller's.
    const ModuleCode& code = absent ? *proc.code : caller;
    ExprId expr = absent ? kNoExpr : (*matched)[i];
    std::optional<std::string> target;
    if (absent) {
      auto def = default_of(state, p, i);
      if (!def) return fail(std::move(def.error()));
      expr = *def;
    } else {
      auto binding = setup_call_parameters(state, caller, passing_kind(d.kind, passing), expr, p.name, position);
      if (!binding) return fail(recorded(state, p, position, std::move(binding.error())));
      target = std::move(*binding);
    }
    if (auto pushed = push_argument_value(state, code, proc, i, expr, absent, out); !pushed) return pushed;
    if (target) {
      // A bare name binds the variable it names: its symbol is the one the caller's code resolved.
      // A binding by symbol keeps no text.
      const ExprNode& node = caller.expr(expr);
      const Symbol plain = node.kind == ExprKind::Name && !node.parenthesised()
                               ? resolve_symbol(state.program.symbols, caller, node.name())
                               : plain_byref_target(state.program.symbols, *target);
      if (plain != kNoSymbol) target->clear();
      take_spare_bindings(state, out);
      add_param_binding(out.bindings, ByRefBinding{proc.params[i], std::move(*target), plain});
    }
    // Only an Optional parameter can be missing: a required one asks nothing more.
    if (is_optional_kind(d.kind) && (absent ? omitted_argument_is_missing(expr, declared_type(p, i))
                                            : passes_missing_argument(state, caller, p, i, (*matched)[i]))) {
      out.omitted.push_back(proc.params[i]);
    }
  }
  return {};
}

Result<ObjectArguments> prepare_object_arguments(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                                                 std::span<const ExprId> args, ArgumentPassing passing) {
  ArgumentObjectPins pins(state);
  const Procedure& p = *proc.proc;
  std::vector<ExprId> named;
  auto matched = matched_arguments(state, caller, proc, args, true, named);
  if (!matched) return fail(std::move(matched.error()));
  ObjectArguments out;
  const size_t n = p.param_names.size();
  for (size_t i = 0; i < n; ++i) {
    const uint64_t position = i + 1;
    const ParamDecl d = param_declaration(p, i);
    const auto type = declared_type(p, i);
    std::optional<std::string> value_target;
    std::optional<std::string> object_target;
    if (d.kind == ParamKind::ParamArray) {
      auto values = param_array_values(state, caller, *matched, i);
      if (!values) return fail(std::move(values.error()));
      out.items.emplace_back(std::move(*values));
      out.value_targets.emplace_back();
      out.object_targets.emplace_back();
      continue;
    }
    const bool absent = i >= matched->size() || is_omitted_argument(caller, (*matched)[i]);
    if (absent) {
      auto def = default_of(state, p, i);
      if (!def) return fail(std::move(def.error()));
      auto item = bind_omitted_argument(state, *proc.code, *def, type);
      if (!item) return fail(std::move(item.error()));
      pins.hold(*item);
      out.items.push_back(std::move(*item));
      out.value_targets.emplace_back();
      out.object_targets.emplace_back();
      if (omitted_argument_is_missing(*def, type)) out.omitted.push_back(proc.params[i]);
      continue;
    }
    const ExprId arg = (*matched)[i];
    if (passes_missing_argument(state, caller, p, i, arg)) out.omitted.push_back(proc.params[i]);
    const ExprNode& node = caller.expr(arg);
    const ParamKind kind = passing_kind(d.kind, passing);
    const bool by_reference = binds_by_reference(kind);
    if (is_object_type_name(state, type)) {
      if (node.kind == ExprKind::Name && by_reference) {
        object_target = std::string(caller.text(node.name()));
      } else if (kind == ParamKind::ByRef && !is_workbook_object_argument(caller, arg)) {
        return fail(recorded(state, p, position, msg_byref_object_argument(position, p.name)));
      }
    } else if (by_reference && names_an_object(state, caller, arg)) {
      // An object given to a Variant parameter is bound as an object parameter is.
      if (node.kind == ExprKind::Name && find_object_var(state, resolve_symbol(state.program.symbols, caller, node.name()))) {
        object_target = std::string(caller.text(node.name()));
      }
    } else if (by_reference) {
      auto target = variable_or_element_target(state, caller, node);
      if (!target) return fail(std::move(target.error()));
      value_target = std::move(*target);
      if (!value_target && kind == ParamKind::ByRef && !node.parenthesised()) {
        return fail(recorded(state, p, position, msg_byref_scalar_argument(position, p.name)));
      }
    }
    auto item = bind_arguments(state, caller, arg, type);
    if (!item) return fail(std::move(item.error()));
    pins.hold(*item);
    out.items.push_back(std::move(*item));
    out.value_targets.push_back(std::move(value_target));
    out.object_targets.push_back(std::move(object_target));
  }
  return out;
}

Result<Value> run_with_object_arguments(VmState& state, const ProcEntry& proc, ObjectArguments args, bool function) {
  RunState& run = state.run;
  const std::string_view what = function ? "Function" : "Sub";
  // The frame goes first: the names set aside below are its group. Parameters are set aside with
  // the locals first, where ByRef targets find the caller's variables.
  push_call_frame(state, proc);
  shadow_local_names(state, proc.frame_names);
  bind_parameters(state, proc.params, args.items, proc.proc->param_types, proc.param_declarations);
  std::optional<Value> caller_result_name;
  if (function) caller_result_name = run.vars.locals.take(proc.name);
  // A Function with a declared type starts with that type's default as its result (Total = Total + x).
  const bool typed_result = function && proc.typed_result();
  DeclaredType caller_result_declaration;
  if (typed_result) caller_result_declaration = open_typed_result(state, proc);

  const ModuleScope caller = enter_procedure_module(state, proc);
  trace_procedure(state, "entry", std::nullopt, what, proc);
  {
    CallFrame& frame = run.call_stack.back();
    insert_param_name_pairs(state.program.symbols, frame.byref, proc.params, args.value_targets);
    for (size_t i = 0; i < proc.params.size() && i < args.object_targets.size(); ++i) {
      if (!args.object_targets[i]) continue;
      auto& map = frame.object_byref;
      auto existing = std::find_if(map.begin(), map.end(),
                                   [&](const ObjectByRefBinding& b) { return b.param == proc.params[i]; });
      if (existing != map.end()) {
        existing->target = *args.object_targets[i];
      } else {
        map.push_back(ObjectByRefBinding{proc.params[i], *args.object_targets[i]});
      }
    }
    frame.omitted.assign(args.omitted.begin(), args.omitted.end());
  }
  settle_unshared_byref_bindings(state, proc);
  restore_static_locals(state, proc);

  Result<void> outcome = run_block_from_label(state, *proc.code, proc.proc->body,
                                              function ? ExitsCleared::SubOrFunction : ExitsCleared::Sub);

  trace_procedure(state, outcome ? "exit" : "failure", run.current_span, what, proc);
  // The body may have pushed frames past this one: the frame is found again.
  const SetAsideGroup set_aside = run.call_stack.back().set_aside;
  pop_call_frame(state, proc);
  leave_procedure_module(state, caller);

  Value result;
  if (function) {
    if (auto slot = run.vars.locals.take(proc.name)) result = std::move(*slot);
  }
  if (typed_result) close_typed_result(state, proc, caller_result_declaration);
  std::vector<std::optional<Value>> values = collect_parameter_values(state, proc.params, args.value_targets);
  std::vector<std::optional<ObjectRef>> objects = collect_parameter_objects(state, proc.params, args.object_targets);
  restore_local_names(state, set_aside);
  reload_caller_statics(state);
  if (caller_result_name) run.vars.locals.set(proc.name, std::move(*caller_result_name));

  // Values first, then objects, each in parameter order; the first failure replaces the outcome.
  for (size_t i = 0; i < args.value_targets.size() && i < values.size(); ++i) {
    if (!args.value_targets[i] || !values[i]) continue;
    auto written = write_back_byref_coerced(state, *args.value_targets[i], std::move(*values[i]),
                                            declared_type(*proc.proc, i));
    if (!written) return fail(std::move(written.error()));
  }
  for (size_t i = 0; i < args.object_targets.size() && i < objects.size(); ++i) {
    if (!args.object_targets[i] || !objects[i]) continue;
    auto stored = set_object_variable(state, state.program.symbols.intern(*args.object_targets[i]),
                                      std::move(*objects[i]));
    if (!stored) return fail(std::move(stored.error()));
  }
  if (!outcome) return fail(std::move(outcome.error()));
  return result;
}

}  // namespace vorpane
