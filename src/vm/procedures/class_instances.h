// Class modules and their instances: registering a class module as a class, creating instances
// (New, with Class_Initialize), finding a Sub, Function or Property for an instance (directly, or
// through an interface its class Implements), the Private rule, running a Sub by name, and the
// instance fields read and written with Let and Set.
#pragma once

#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/symbols.h"
#include "vm/procedures/class_module.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;

// --- Classes

// The class of a class module: named by the module's name lower-cased ("class1" without one), its
// fields, procedures and properties keyed by their interned names.
std::shared_ptr<const ClassModule> build_class_module(VmState& state, const std::shared_ptr<const ModuleCode>& code);
// Enters the class in the class table, replacing a class of the same name.
void register_class_module(VmState& state, const std::shared_ptr<const ModuleCode>& code);

const ClassModule* find_class(const VmState& state, std::string_view class_name);
const ClassInstance* find_instance(const VmState& state, uint64_t instance);
// The registered class of an existing instance, or null.
const ClassModule* instance_class(const VmState& state, uint64_t instance);

// New: "Class '{}' is not registered", "Class instance identity space exhausted", or the failure of
// the class's Class_Initialize (the instance is removed again; its identity stays consumed).
Result<uint64_t> create_class_instance(VmState& state, std::string_view class_name);

// --- Member resolution

struct ResolvedMember {
  ProcHandle proc;
  bool through_interface = false;
};

// The interface under which a call through a variable of `declared_type` is resolved: the type
// when the instance's class Implements it, none for no type, "object", the class's own name or
// any other name.
std::optional<std::string> interface_for_call(const VmState& state, uint64_t instance,
                                              std::optional<std::string_view> declared_type);
Result<ResolvedMember> resolve_class_sub(const VmState& state, uint64_t instance, Symbol name,
                                         std::optional<std::string_view> declared_type);
Result<ResolvedMember> resolve_class_function(const VmState& state, uint64_t instance, Symbol name,
                                              std::optional<std::string_view> declared_type);
Result<ResolvedMember> resolve_class_property(const VmState& state, uint64_t instance, Symbol name, PropertyKind kind,
                                              std::optional<std::string_view> declared_type);

// A Private member is usable only while Me is an instance of the target's class:
// "Class member '{}' is Private".
Result<void> check_private_member_access(const VmState& state, uint64_t instance, std::string_view member,
                                         bool is_private);
bool is_private_procedure(const ProcEntry& proc);

bool class_has_sub(const VmState& state, uint64_t instance, Symbol name);
bool class_has_function(const VmState& state, uint64_t instance, Symbol name);
// A Property of any kind.
bool class_has_property(const VmState& state, uint64_t instance, Symbol name);
bool instance_class_has_field(const VmState& state, uint64_t instance, Symbol name);
const ModuleVariable* find_instance_field_decl(const VmState& state, uint64_t instance, Symbol name);

// Runs a Sub of the instance's class with Me set (Class_Initialize, Class_Terminate, Add, Remove):
// the Private check (not for the first two) and an exact argument count, then invoke_sub.
Result<void> call_class_sub_by_name(VmState& state, uint64_t instance, std::string_view name, std::vector<Value> args);

// --- Fields and type tests

// The instance's class is `type_name` or Implements it.
bool class_instance_matches_type(const VmState& state, uint64_t instance, std::string_view type_name);

// Copies of the instance's scalar (object) field; none for a missing instance or field.
std::optional<Value> get_instance_value_field(const VmState& state, uint64_t instance, Symbol name);
// The object field `name` of the instance, for a use of it: a field declared As New that holds
// Nothing gets its new object first (a failure making it waits in the run's as_new_failure, and the
// field stays Nothing). Null when the instance has no such field.
const ObjectRef* object_field_on_use(const VmState& state, uint64_t instance, Symbol name);
std::optional<ObjectRef> get_instance_object_field(const VmState& state, uint64_t instance, Symbol name);
bool instance_has_object_field(const VmState& state, Symbol name, uint64_t instance);
// The declared type of a field of the instance's class, when it declares one of that name.
std::optional<std::string> instance_field_type(const VmState& state, uint64_t instance, Symbol name);

// Let of a field: value budgets, the declaration, the Private rule, no object field; the value is
// converted to the field's declared type.
Result<void> assign_instance_field(VmState& state, uint64_t instance, Symbol name, Value value);
// Set of a field: the declaration, the Private rule, an object field whose type the object fits.
Result<void> set_instance_object_field(VmState& state, uint64_t instance, Symbol name, ObjectRef object);

}  // namespace vorpane
