// A call site of a module Function in an expression: whether the name still reaches the Function
// through the procedure table, and the mark that lets the site's next calls go to it at once. The
// expression evaluator and the frame runner ask the same questions here.
#pragma once

#include "vm/engine/variables.h"
#include "vm/objects/implicit_objects.h"
#include "vm/procedures/class_instances.h"
#include "vm/vm_state.h"

#include <span>

namespace vorpane {

class ModuleCode;
struct ProcEntry;

// Whether an expression's call of `name` reaches the module Function of that name, as it did when
// the site's plan was made: no object variable holds the name and no Function of Me's class takes
// it first (what eval_call asks before the procedure table). Most runs hold no object at all.
[[gnu::always_inline]] inline bool call_reaches_module_function(const VmState& state, Symbol name) {
  const VbaVariables& vars = state.run.vars;
  if (!state.run.me_stack.empty()) {
    if (class_has_function(state, state.run.me_stack.back(), name)) return false;
  } else if (vars.local_objects.empty() && !vars.module_objects.may_hold(name) &&
             !may_name_implicit_object(state.run.code_name_filter, name)) {
    return true;
  }
  return find_object_var(state, name) == nullptr;
}

// After a call of the module Function `function` from this site: its plan, when the call made or
// used one, is marked for the site's next calls to go to the Function at once.
void mark_function_call_site(VmState& state, const ModuleCode& code, const ProcEntry& function,
                             std::span<const ExprId> args);

}  // namespace vorpane
