#include "vm/procedures/class_instances.h"

#include "vm/engine/unbuilt.h"
#include "vm/vm_state.h"

namespace vorpane {

// No instance table exists yet: every instance identity is unknown.

bool instance_class_has_field(const VmState&, uint64_t, Symbol) { return false; }

Value get_instance_value_field(const VmState&, uint64_t, Symbol) { return Value::empty(); }

Result<void> assign_instance_field(VmState&, uint64_t, Symbol, Value) { return fail(msg_class_instances_not_built()); }

std::optional<ObjectRef> get_instance_object_field(const VmState&, uint64_t, Symbol) { return std::nullopt; }

bool class_has_sub(const VmState&, uint64_t, Symbol) { return false; }

bool class_has_function(const VmState&, uint64_t, Symbol) { return false; }

bool class_instance_matches_type(const VmState&, uint64_t, std::string_view) { return false; }

std::optional<std::string> instance_field_type(const VmState&, uint64_t, Symbol) { return std::nullopt; }

Result<void> set_instance_object_field(VmState&, uint64_t, Symbol, ObjectRef) {
  return fail(msg_class_instances_not_built());
}

Result<void> call_class_sub(VmState&, uint64_t, Symbol, const ModuleCode&, std::span<const ExprId>) {
  return fail(msg_class_instances_not_built());
}

Result<Value> call_class_function_for_value(VmState&, uint64_t, Symbol, const ModuleCode&, std::span<const ExprId>,
                                            std::optional<std::string_view>) {
  return fail(msg_class_instances_not_built());
}

Result<ObjectRef> call_property_get_item_object(VmState&, uint64_t, const ModuleCode&, ExprId,
                                                std::optional<std::string_view>) {
  return fail(msg_class_instances_not_built());
}

bool class_has_property(const VmState&, uint64_t, Symbol) { return false; }

Result<Value> property_get_for_byref(VmState&, uint64_t, std::string_view) {
  return fail(msg_class_instances_not_built());
}

Result<void> property_let_for_byref(VmState&, uint64_t, std::string_view, Value) {
  return fail(msg_class_instances_not_built());
}

void sweep_unreachable_objects(VmState&) {}

std::string msg_class_instances_not_built() { return msg_not_built("class instances"); }

}  // namespace vorpane
