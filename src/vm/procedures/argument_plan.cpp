#include "vm/procedures/argument_plan.h"
#include "vm/procedures/function_call_site.h"

#include "vm/engine/module_code.h"
#include "vm/procedures/byref_targets.h"
#include "vm/procedures/call_arguments.h"
#include "vm/procedures/proc_entry.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <memory>

namespace vorpane {
namespace {

// Whether the form of `node` alone says the argument is a value with nothing to write back, for a
// parameter of the passing kind `kind`; the forms that need the running program say no.
bool passes_a_copy(const ExprNode& node, ParamKind kind) {
  if (!binds_by_reference(kind) || node.parenthesised()) return true;
  switch (node.kind) {
    case ExprKind::Name:
    case ExprKind::PropertyRead:
    case ExprKind::MemberChain:
    case ExprKind::IndexedField:
    case ExprKind::Call:
      return false;
    default:
      return true;
  }
}

// Fills the steps of `plan`; false for a call the general path takes.
bool make_steps(VmState& state, const ModuleCode& caller, const ProcEntry& proc, std::span<const ExprId> args,
                ArgumentPassing passing, ArgumentPlan& plan) {
  const Procedure& p = *proc.proc;
  const ParameterCounts& counts = proc.param_counts;
  if (args.size() < counts.required || (!counts.has_param_array && args.size() > counts.total)) return false;
  for (ExprId a : args) {
    if (a != kNoExpr && caller.expr(a).kind == ExprKind::NamedArg) return false;
  }
  const size_t n = p.param_names.size();
  for (size_t i = 0; i < n; ++i) {
    const ParamDecl d = param_declaration(p, i);
    const std::optional<std::string_view> type =
        i < p.param_types.size() && p.param_types[i] ? std::optional<std::string_view>(*p.param_types[i]) : std::nullopt;
    ArgumentStep step;
    step.kind = passing_kind(d.kind, passing);
    if (d.kind == ParamKind::ParamArray) {
      // The last parameter: the arguments from here on, each a value (one left out is the
      // general path's to tell).
      for (size_t j = i; j < args.size(); ++j) {
        if (is_omitted_argument(caller, args[j])) return false;
      }
      step.form = ArgumentStep::Form::List;
      plan.steps.push_back(step);
      break;
    }
    const bool optional = is_optional_kind(d.kind);
    if (i >= args.size() || is_omitted_argument(caller, args[i])) {
      if (!optional) return false;  // "Argument not optional", from the general path
      step.form = ArgumentStep::Form::Default;
      step.expr = d.default_value;
      step.may_be_missing = omitted_argument_is_missing(d.default_value, type);
    } else {
      const ExprNode& node = caller.expr(args[i]);
      step.expr = args[i];
      step.may_be_missing = optional && omitted_argument_is_missing(d.default_value, type) &&
                            node.kind == ExprKind::Name;
      if (node.kind == ExprKind::Name) step.name = resolve_symbol(state.program.symbols, caller, node.name());
      if (passes_a_copy(node, step.kind)) {
        // An explicit ByRef parameter given an expression fails, which the general path says.
        if (step.kind == ParamKind::ByRef && !node.parenthesised()) return false;
        step.form = ArgumentStep::Form::Copy;
      } else if (node.kind == ExprKind::Name) {
        step.form = ArgumentStep::Form::Variable;
      } else {
        step.form = ArgumentStep::Form::Decided;
      }
    }
    plan.steps.push_back(step);
  }
  return true;
}

}  // namespace

ArgumentPlan& ArgumentPlans::make(const ExprId* site) {
  if (entries_.empty()) entries_.resize(size_t{1} << kIndexBits);
  ArgumentPlan& plan = entries_[index(site)];
  // Made afresh in its place (assigning a fresh plan moves an empty step list over the old one).
  std::destroy_at(&plan);
  std::construct_at(&plan);
  plan.site = site;
  return plan;
}

const ArgumentPlan* argument_plan(VmState& state, const ModuleCode& caller, const ProcEntry& proc,
                                  std::span<const ExprId> args, ArgumentPassing passing) {
  // A list without arguments has no place of its own in the module's code to key a plan by.
  if (args.empty()) return nullptr;
  ArgumentPlans& plans = state.run.argument_plans;
  if (const ArgumentPlan* plan = plans.find(args.data())) {
    if (plan->callee == &proc && plan->callee_serial == proc.serial && plan->caller == &caller &&
        plan->passing == passing) {
      return plan->general ? nullptr : plan;
    }
  }
  // A site met for the first time, or calling another procedure than when its plan was made (a
  // name that another module's procedure took over, a project loaded again), or whose entry
  // another site took meanwhile.
  ArgumentPlan& plan = plans.make(args.data());
  plan.callee = &proc;
  plan.callee_serial = proc.serial;
  plan.caller = &caller;
  plan.passing = passing;
  if (!make_steps(state, caller, proc, args, passing, plan)) {
    plan.steps.clear();
    plan.general = true;
  }
  plan.values_only = !plan.general && std::all_of(plan.steps.begin(), plan.steps.end(), [](const ArgumentStep& step) {
    return (step.form == ArgumentStep::Form::Copy || step.form == ArgumentStep::Form::Variable ||
            step.form == ArgumentStep::Form::Default) &&
           !step.may_be_missing;
  });
  return plan.general ? nullptr : &plan;
}

}  // namespace vorpane

namespace vorpane {

void mark_function_call_site(VmState& state, const ModuleCode& code, const ProcEntry& function,
                             std::span<const ExprId> args) {
  ArgumentPlan* plan = state.run.argument_plans.find(args.data());
  if (plan == nullptr || plan->general || plan->callee != &function || plan->callee_serial != function.serial ||
      plan->caller != &code || plan->passing != ArgumentPassing::AsDeclared) {
    return;
  }
  plan->function_call = true;
}

}  // namespace vorpane
