/*
 * Turns member forms of class instances into property calls, function calls or field accesses.
 * member_object finds the object and the type it is held through; the other functions take an
 * instance with an optional interface name and pick the member. Reads try a Property, then a
 * Function, then a field, so a procedure hides a field of the same name. A failed resolve only
 * means that the next kind is tried, and its error is dropped.
 */
#include "vm/procedures/class_members.h"

#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/objects/with_targets.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_messages.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/property_calls.h"
#include "vm/vm_state.h"

namespace vorpane {

// The first hit wins, so a variable that holds an object hides a field of Me with the same name.
// Only the With path can return an error; a name that finds no object is a success with an empty
// optional, which callers must test separately.
Result<std::optional<MemberObject>> member_object(VmState& state, const ModuleCode& code, TextRef name) {
  if (name.absent()) {
    auto with = current_with_object(state);
    if (!with) return fail(std::move(with.error()));
    return MemberObject{std::move(with->object), std::move(with->interface_name)};
  }
  const std::string_view word = code.text(name);
  // The compare is exact, so it matches only lower-case text. With an empty me_stack the word is
  // looked up like any other variable name.
  if (word == "me" && !state.run.me_stack.empty()) {
    // No declared type is given, so interface_or_class_name falls back to the class of the
    // instance itself.
    return MemberObject{ClassInstanceRef{state.run.me_stack.back()}, std::nullopt};
  }
  const Symbol symbol = resolve_symbol(state.program.symbols, code, name);
  if (const ObjectRef* object = find_object_var(state, symbol)) {
    // The object and its type are copied out, so the result does not follow a later Set of the
    // variable.
    std::optional<std::string> type;
    if (const std::string* declared = lookup_object_type(state, symbol)) type = *declared;
    return MemberObject{*object, std::move(type)};
  }
  if (!state.run.me_stack.empty()) {
    const uint64_t me = state.run.me_stack.back();
    if (auto field = get_instance_object_field(state, me, symbol)) {
      return MemberObject{std::move(*field), instance_field_type(state, me, symbol)};
    }
  }
  // Success without an object, not a failure.
  return std::optional<MemberObject>();
}

std::optional<uint64_t> held_instance(const MemberObject& object) {
  if (const auto* i = std::get_if<ClassInstanceRef>(&object.object)) return i->id;
  return std::nullopt;
}

// The declared type wins over the real class: a variable declared as "ishape" that holds a
// "circle" gives "ishape". An object that is no class instance, or an instance no longer found,
// gives none when there is no declared type.
std::optional<std::string> interface_or_class_name(const VmState& state, const MemberObject& object) {
  if (object.declared_type) return object.declared_type;
  if (auto id = held_instance(object)) {
    if (const ClassInstance* instance = find_instance(state, *id)) return instance->class_name;
  }
  return std::nullopt;
}

Result<Value> read_class_member(VmState& state, uint64_t instance, Symbol member, const ModuleCode& caller,
                                std::optional<std::string_view> interface_name) {
  // The result serves only as a yes or no; the call gets the name and interface again, not the
  // resolved handle.
  if (resolve_class_property(state, instance, member, PropertyKind::Get, interface_name)) {
    return call_property_get_for_value(state, instance, member, caller, {}, interface_name);
  }
  // A Function of the class read without parentheses (e.Total) is called with no arguments.
  if (resolve_class_function(state, instance, member, interface_name)) {
    return call_class_function_for_value(state, instance, member, caller, {}, interface_name);
  }
  const std::string_view name = symbol_name(state, member);
  const ModuleVariable* decl = find_instance_field_decl(state, instance, member);
  if (decl == nullptr) return fail(msg_class_member_not_found(name));
  // The Private rule comes before the value is fetched, and after the null test because it reads
  // the declaration.
  if (auto access = check_private_member_access(state, instance, name, decl->visibility == Visibility::Private);
      !access) {
    return fail(std::move(access.error()));
  }
  auto value = get_instance_value_field(state, instance, member);
  // A declared field that yields no scalar value gets the same message as an undeclared one.
  if (!value) return fail(msg_class_member_not_found(name));
  return std::move(*value);
}

Result<void> assign_class_member(VmState& state, uint64_t instance, Symbol member, Value value,
                                 std::optional<std::string_view> interface_name) {
  // Only a Property Let counts here. A property with just a Get or a Set leaves the assignment to
  // the field path, which applies its own checks, the Private rule among them.
  if (resolve_class_property(state, instance, member, PropertyKind::Let, interface_name)) {
    return invoke_property_let(state, instance, member, nullptr, {}, std::move(value), std::nullopt, interface_name);
  }
  return assign_instance_field(state, instance, member, std::move(value));
}

Result<ObjectRef> class_member_object(VmState& state, uint64_t instance, Symbol member, const ModuleCode& caller,
                                      std::optional<std::string_view> interface_name) {
  const std::string_view name = symbol_name(state, member);
  auto property = resolve_class_property(state, instance, member, PropertyKind::Get, interface_name);
  if (property) {
    const ProcEntry& proc = *property->proc;
    const std::optional<std::string_view> type =
        proc.function != nullptr && proc.function->return_type ? std::optional<std::string_view>(*proc.function->return_type)
                                                                : std::nullopt;
    // The declared return type is tested before the call, so a Get declared As Long fails without
    // its body having run.
    if (!is_object_type_name(state, type)) return fail(msg_property_get_not_object(name));
    return call_property_get_for_object(state, instance, member, caller, {}, interface_name);
  }
  if (resolve_class_function(state, instance, member, interface_name)) {
    return call_class_function_for_object(state, instance, member, caller, {}, interface_name);
  }
  const ModuleVariable* decl = find_instance_field_decl(state, instance, member);
  if (decl == nullptr) return fail(msg_class_member_not_found(name));
  if (auto access = check_private_member_access(state, instance, name, decl->visibility == Visibility::Private);
      !access) {
    return fail(std::move(access.error()));
  }
  auto object = get_instance_object_field(state, instance, member);
  // The field is declared and accessible at this point, so the message can say that it holds no
  // object instead of reporting a missing member.
  if (!object) return fail(msg_member_not_object_valued(name));
  return std::move(*object);
}

// Fields are not tried. Without a matching Function the Property Get call is made unconditionally,
// and its result, failure included, is returned as it is.
Result<ObjectRef> class_method_object(VmState& state, uint64_t instance, Symbol member, const ModuleCode& caller,
                                      std::span<const ExprId> args, std::optional<std::string_view> interface_name) {
  if (resolve_class_function(state, instance, member, interface_name)) {
    return call_class_function_for_object(state, instance, member, caller, args, interface_name);
  }
  return call_property_get_for_object(state, instance, member, caller, args, interface_name);
}

}  // namespace vorpane
