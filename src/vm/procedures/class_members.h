// The member forms of class instances as statements and expressions use them: finding the object a
// member form names (a variable, Me, or the With target) with the declared type it is held
// through, and reading, assigning or taking an object from a member (a Property or a field).
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/symbols.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;
class ModuleCode;

struct MemberObject {
  ObjectRef object;
  std::optional<std::string> declared_type;  // the variable's declared type (interface), if any
};

// The object of a member form: with a name, Me for "me" inside a class procedure, else the object
// bound to the variable (local, module-level, or Me's object field; none when nothing holds one);
// without a name, the With target ("Object variable or With block variable not set" outside any
// With block).
Result<std::optional<MemberObject>> member_object(VmState& state, const ModuleCode& code, TextRef name);

// The instance the member object holds, if it is a class instance.
std::optional<uint64_t> held_instance(const MemberObject& object);
// The declared type through which it is held, else the instance's class name.
std::optional<std::string> interface_or_class_name(const VmState& state, const MemberObject& object);

// The class member read: a Property Get without arguments when the class has one, else a scalar
// field ("'{}': Object doesn't support this property or method", "Class member '{}' is Private").
Result<Value> read_class_member(VmState& state, uint64_t instance, Symbol member, const ModuleCode& caller,
                                std::optional<std::string_view> interface_name);
// obj.member = value: the Property Let without index arguments or value target when the class has
// one, else a Let of the field.
Result<void> assign_class_member(VmState& state, uint64_t instance, Symbol member, Value value,
                                 std::optional<std::string_view> interface_name);
// obj.member where an object is wanted: the Property Get for an object ("Property Get '{}' does not
// return an object"), else an object field ("Class member '{}' is not object-valued").
Result<ObjectRef> class_member_object(VmState& state, uint64_t instance, Symbol member, const ModuleCode& caller,
                                      std::optional<std::string_view> interface_name);
// obj.member(args) where an object is wanted: a class Function, else the Property Get with the
// arguments.
Result<ObjectRef> class_method_object(VmState& state, uint64_t instance, Symbol member, const ModuleCode& caller,
                                      std::span<const ExprId> args, std::optional<std::string_view> interface_name);

}  // namespace vorpane
