#include "vm/objects/object_expr_eval.h"

#include "vm/engine/module_code.h"
#include "vm/engine/unbuilt.h"
#include "vm/engine/variables.h"
#include "vm/vm_state.h"

#include <string>

namespace vorpane {

Result<ObjectRef> vba_object_member(VmState& state, const ModuleCode& code, ObjectId id) {
  const ObjectNode& node = code.exprs().object(id);
  if (node.kind != ObjectExprKind::Variable) {
    return fail(msg_not_built("VBA object expression " + std::string(object_expr_kind_name(node.kind))));
  }
  const std::string_view name = code.text(node.name());
  if (name == "nothing") return ObjectRef(NothingRef{});
  if (name == "me" && !state.run.me_stack.empty()) return ObjectRef(ClassInstanceRef{state.run.me_stack.back()});
  return lookup_object_var_or_member(state, resolve_symbol(state.program.symbols, code, node.name()));
}

}  // namespace vorpane
