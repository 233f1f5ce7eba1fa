#include "vm/engine/member_expr_eval.h"

#include "vm/engine/module_code.h"
#include "vm/engine/unbuilt.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_members.h"
#include "vm/procedures/property_calls.h"
#include "vm/vm_state.h"

#include <string>

namespace vorpane {
namespace {

constexpr char kMsgClassMemberNameEmpty[] = "Class member name is empty";

Result<Value> unbuilt(const ExprNode& n) {
  return fail(msg_not_built("VBA expression " + std::string(expr_kind_name(n.kind))));
}

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// Is Nothing: an object variable, else an object field of Me; a name holding no object is Nothing.
Value is_nothing(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const Symbol name = resolve_symbol(state.program.symbols, code, n.name());
  if (auto object = lookup_object_var(state, name)) return Value::boolean(std::holds_alternative<NothingRef>(*object));
  if (!state.run.me_stack.empty()) {
    if (auto field = get_instance_object_field(state, state.run.me_stack.back(), name)) {
      return Value::boolean(std::holds_alternative<NothingRef>(*field));
    }
  }
  return Value::boolean(true);
}

// obj(i) / .Item(i): the instance's default Property Get "item" with the one index.
Result<Value> member_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  auto target = member_object(state, code, n.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) return unbuilt(n);
  if (n.object().present() && std::holds_alternative<NothingRef>((*target)->object)) return fail(kMsgObjectNotSet);
  auto instance = held_instance(**target);
  if (!instance) return unbuilt(n);
  const ExprId args[] = {n.index()};
  return call_property_get_for_value(state, *instance, state.program.symbols.intern("item"), code, args,
                                     view((*target)->declared_type));
}

// obj.M(args): a class Function, else a Property Get with the arguments.
Result<Value> method_call(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const std::string_view base = code.text(n.object());
  if (base == "activesheet" || base == "thisworkbook" || base == "activeworkbook") return unbuilt(n);
  auto target = member_object(state, code, n.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) return fail(msg_object_variable_not_set(base));
  if (std::holds_alternative<NothingRef>((*target)->object)) return fail(kMsgObjectNotSet);
  auto instance = held_instance(**target);
  if (!instance) return unbuilt(n);
  const auto via = interface_or_class_name(state, **target);
  const Symbol member = resolve_symbol(state.program.symbols, code, n.method());
  const std::span<const ExprId> args = code.expr_list(n.args());
  if (resolve_class_function(state, *instance, member, view(via))) {
    return call_class_function_for_value(state, *instance, member, code, args, view(via));
  }
  return call_property_get_for_value(state, *instance, member, code, args, view(via));
}

// .m inside With on a class instance: the first member, read as a class member.
Result<Value> with_member(VmState& state, const ModuleCode& code, const ExprNode& n) {
  auto target = member_object(state, code, TextRef{});
  if (!target) return fail(std::move(target.error()));
  auto instance = held_instance(**target);
  if (!instance) return unbuilt(n);
  const std::span<const TextRef> members = code.exprs().texts(n.members());
  if (members.empty()) return fail(kMsgClassMemberNameEmpty);
  return read_class_member(state, *instance, resolve_symbol(state.program.symbols, code, members.front()), code,
                           view((*target)->declared_type));
}

// obj.m and Me.m.
Result<Value> property_read(VmState& state, const ModuleCode& code, const ExprNode& n) {
  const Symbol object = resolve_symbol(state.program.symbols, code, n.object());
  const ObjectRef* held = find_object_var(state, object);
  if (held != nullptr && std::holds_alternative<NothingRef>(*held)) return fail(kMsgObjectNotSet);
  const Symbol member = resolve_symbol(state.program.symbols, code, n.member());
  if (code.text(n.object()) == "me" && !state.run.me_stack.empty()) {
    return read_class_member(state, state.run.me_stack.back(), member, code, std::nullopt);
  }
  if (held != nullptr) {
    if (const auto* instance = std::get_if<ClassInstanceRef>(held)) {
      const std::string* type = lookup_object_type(state, object);
      return read_class_member(state, instance->id, member, code,
                               type ? std::optional<std::string_view>(*type) : std::nullopt);
    }
    return unbuilt(n);
  }
  // Inside a class procedure, an object field of Me is read like a variable of its declared type.
  if (!state.run.me_stack.empty()) {
    const uint64_t me = state.run.me_stack.back();
    if (auto field = get_instance_object_field(state, me, object)) {
      if (std::holds_alternative<NothingRef>(*field)) return fail(kMsgObjectNotSet);
      if (const auto* instance = std::get_if<ClassInstanceRef>(&*field)) {
        const auto type = instance_field_type(state, me, object);
        return read_class_member(state, instance->id, member, code, view(type));
      }
    }
  }
  return unbuilt(n);
}

}  // namespace

Result<Value> eval_member_expr(VmState& state, const ModuleCode& code, const ExprNode& n) {
  switch (n.kind) {
    case ExprKind::IsNothing:
      return is_nothing(state, code, n);
    case ExprKind::MemberRead:
      return member_read(state, code, n);
    case ExprKind::MethodCall:
      return method_call(state, code, n);
    case ExprKind::WithMember:
      return with_member(state, code, n);
    case ExprKind::PropertyRead:
      return property_read(state, code, n);
    default:
      return unbuilt(n);
  }
}

}  // namespace vorpane
