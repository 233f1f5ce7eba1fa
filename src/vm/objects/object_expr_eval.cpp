#include "vm/objects/object_expr_eval.h"

#include "vm/engine/module_code.h"
#include "vm/engine/unbuilt.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/procedures/argument_binding.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_members.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/property_calls.h"
#include "vm/vm_state.h"

#include <string>

namespace vorpane {
namespace {

Result<ObjectRef> unbuilt(const ObjectNode& node) {
  return fail(msg_not_built("VBA object expression " + std::string(object_expr_kind_name(node.kind))));
}

// The module Function of that name when it is declared with an object return type.
ProcHandle object_function(const VmState& state, Symbol name) {
  auto it = state.program.functions.find(name);
  if (it == state.program.functions.end()) return nullptr;
  const ProcEntry& f = *it->second;
  if (f.function == nullptr || !f.function->return_type || !is_object_type_name(state, *f.function->return_type)) {
    return nullptr;
  }
  return it->second;
}

bool is_object_array(const VmState& state, Symbol name) { return state.run.vars.object_arrays.contains(name); }

Result<ObjectRef> new_class(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  auto id = create_class_instance(state, code.text(node.class_name()));
  if (!id) return fail(std::move(id.error()));
  return ObjectRef(ClassInstanceRef{*id});
}

// x(i), x.Item(i), .Item(i).
Result<ObjectRef> item(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  const ExprId index[] = {node.index()};
  if (node.object().present()) {
    const Symbol name = resolve_symbol(state.program.symbols, code, node.object());
    if (is_object_array(state, name)) return get_object_array_element(state, code, name, index);
    if (!lookup_object_var(state, name)) {
      if (ProcHandle f = object_function(state, name)) return call_function_for_object(state, *f, code, index);
    }
  }
  auto target = member_object(state, code, node.object());
  if (!target) return fail(std::move(target.error()));
  if (*target) {
    if (std::holds_alternative<NothingRef>((*target)->object)) return fail(kMsgObjectNotSet);
    if (auto instance = held_instance(**target)) {
      const auto& type = (*target)->declared_type;
      return call_property_get_item_object(state, *instance, code, node.index(),
                                           type ? std::optional<std::string_view>(*type) : std::nullopt);
    }
  }
  return unbuilt(node);
}

// name(args) with other than one argument.
Result<ObjectRef> call(VmState& state, const ModuleCode& code, const ObjectNode& node) {
  const Symbol name = resolve_symbol(state.program.symbols, code, node.name());
  const std::span<const ExprId> args = code.expr_list(node.args());
  const std::optional<ObjectRef> held = lookup_object_var(state, name);
  if (held && std::holds_alternative<RangeRef>(*held)) return unbuilt(node);
  if (!is_object_array(state, name) && !held) {
    if (ProcHandle f = object_function(state, name)) return call_function_for_object(state, *f, code, args);
  }
  return get_object_array_element(state, code, name, args);
}

// base.member and base.method(args) on a class instance.
Result<ObjectRef> member(VmState& state, const ModuleCode& code, const ObjectNode& node, bool with_args) {
  const std::string_view base = code.text(node.object());
  if (node.object().present() && (base == "activesheet" || base == "thisworkbook" || base == "activeworkbook")) {
    return unbuilt(node);
  }
  auto target = member_object(state, code, node.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) {
    return fail(msg_object_variable_not_set(base));
  }
  if (std::holds_alternative<NothingRef>((*target)->object)) return fail(kMsgObjectNotSet);
  auto instance = held_instance(**target);
  if (!instance) return unbuilt(node);
  const auto via = interface_or_class_name(state, **target);
  const std::optional<std::string_view> interface_name = via ? std::optional<std::string_view>(*via) : std::nullopt;
  const Symbol name = resolve_symbol(state.program.symbols, code, node.member());
  if (with_args) return class_method_object(state, *instance, name, code, code.expr_list(node.args()), interface_name);
  return class_member_object(state, *instance, name, code, interface_name);
}

}  // namespace

Result<ObjectRef> vba_object_member(VmState& state, const ModuleCode& code, ObjectId id) {
  const ObjectNode& node = code.exprs().object(id);
  switch (node.kind) {
    case ObjectExprKind::Variable: {
      const std::string_view name = code.text(node.name());
      if (name == "nothing") return ObjectRef(NothingRef{});
      if (name == "me" && !state.run.me_stack.empty()) return ObjectRef(ClassInstanceRef{state.run.me_stack.back()});
      return lookup_object_var_or_member(state, resolve_symbol(state.program.symbols, code, node.name()));
    }
    case ObjectExprKind::NewClass:
      return new_class(state, code, node);
    case ObjectExprKind::Item:
      return item(state, code, node);
    case ObjectExprKind::Call:
      return call(state, code, node);
    case ObjectExprKind::Member:
      return member(state, code, node, false);
    case ObjectExprKind::MethodCall:
      return member(state, code, node, true);
    default:
      return unbuilt(node);
  }
}

}  // namespace vorpane
