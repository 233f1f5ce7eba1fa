#include "vm/procedures/frame_module_values.h"

#include "vm/engine/builtin_constants.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/variables.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_module.h"
#include "vm/procedures/frame_code.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <algorithm>

namespace vorpane {
namespace {

bool holds_container(const Value& v) { return v.is_array() || v.is_vba_array() || v.is_record(); }

// A number read from a variable declared with the integer kind `kind` (kKindPlain: none): of its
// type, counting as declared in arithmetic (`typed`); false for a value the type would not hold.
[[gnu::always_inline]] inline bool read_typed(const Value& held, uint8_t kind, Value& out, bool& typed) {
  if (kind != kKindPlain && kind <= kKindLongLong) {
    if (!held.is_integer()) return false;
    out.set_integer(held.as_integer(), kind);
    typed = true;
    return true;
  }
  out = held;
  return true;
}

// Whether a name of Me's field of a value type that no module-level variable takes, read in a
// class's member, reads the field as eval_name reads it: no module constant or module-level object
// variable of the name comes first. The caller's names are the general road's set aside (the field
// is one of the names the member uses), which a frame does not see; Me's array field that
// lookup_module_value finds is this field.
bool field_first(const VmState& state, Symbol name) {
  return lookup_module_constant(state, name) == nullptr && !module_object_key(state, name);
}

}  // namespace

inline const FrameModuleValues::HeldVariable* FrameModuleValues::module_variable(VmState& state, Symbol name) {
  const Symbol module = state.run.vars.current_module;
  for (const FoundVariable& v : found_) {
    if (v.variable.key.name == name && v.module == module) return &v.variable;
  }
  const auto key = module_variable_key(state, name);
  if (!key) return nullptr;
  VbaVariables& vars = state.run.vars;
  HeldVariable found{*key, vars.module_values.find(*key), {}};
  if (found.held == nullptr) return nullptr;
  if (const DeclaredType* declared = vars.module_declared_types.find(*key)) found.declared = *declared;
  found_.push_back(FoundVariable{module, found});
  return &found_.back().variable;
}

bool FrameModuleValues::read(VmState& state, const FrameExpr& e, Value& out, bool& typed) {
  const HeldVariable* variable = module_variable(state, e.name);
  if (e.field != 0 && variable == nullptr && field_first(state, e.name)) return me_field(state, e, out, typed);
  const Value* held = variable != nullptr ? variable->held : lookup_module_value(state, e.name);
  if (held == nullptr) held = lookup_module_constant(state, e.name);
  if (held != nullptr) {
    if (!frame_value(*held)) return false;
    const DeclaredType declared = variable != nullptr ? variable->declared : module_declared_type(state, e.name);
    return read_typed(*held, declared.of_variable() ? number_kind_of(declared.scalar) : kKindPlain, out, typed);
  }
  if (find_object_var(state, e.name) != nullptr) return false;
  if (!state.run.me_stack.empty()) return me_field(state, e, out, typed);
  const std::string_view text = symbol_name(state, e.name);
  const BuiltinName* builtin = find_builtin_name(text);
  if (builtin == nullptr || builtin->kind == BuiltinName::Clock || builtin->kind == BuiltinName::Null) return false;
  auto value = builtin_name_value(state, text);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

// A field of Me, as eval_name reads it in a class's member (the name is no module-level variable,
// constant or object variable): its value (Empty before the first store). Gives up on a name that
// is no field of a value type (a built-in name read inside a class, which eval_name looks for
// after the fields; an object field), a value no slot holds.
bool FrameModuleValues::me_field(const VmState& state, const FrameExpr& e, Value& out, bool& typed) const {
  if (e.field == 0) return false;
  const ClassInstance* instance = find_instance(state, state.run.me_stack.back());
  if (instance == nullptr) return false;
  const auto it = instance->values.find(e.name);
  if (it == instance->values.end()) {
    out = Value::empty();
    return true;
  }
  if (!frame_value(it->second)) return false;
  return read_typed(it->second, static_cast<uint8_t>(e.field - FrameExpr::kFieldOf), out, typed);
}

bool FrameModuleValues::variant_variable(VmState& state, Symbol name) {
  if (const HeldVariable* variable = module_variable(state, name)) {
    return variable->declared.scalar == ScalarType::None && !variable->declared.constant;
  }
  return lookup_module_value(state, name) != nullptr;  // Me's array field: undeclared
}

bool FrameModuleValues::store(VmState& state, const FrameOp& op, Value value) {
  if (state.run.vars.module_constants.may_hold(op.name)) return false;  // a constant is the general road's failure
  if (const HeldVariable* variable = module_variable(state, op.name)) return store_variable(state, *variable, std::move(value));
  return op.field && !state.run.me_stack.empty() &&
         store_field(state, state.run.me_stack.back(), op.name, std::move(value), op.scalar);
}

bool FrameModuleValues::store_variable(VmState& state, const HeldVariable& variable, Value value) {
  Value& held = *variable.held;
  const DeclaredType declared = variable.declared;
  if (holds_container(value) || holds_container(held)) return false;
  if (value.is_str() && !check_value_budgets(state, value)) return false;
  if (declared.elements || declared.constant) return false;
  if (declared.of_variable()) {
    auto converted = convert_to_declared(state, std::move(value), declared.scalar);
    if (!converted) return false;
    value = std::move(*converted);
  }
  const bool noted = std::any_of(saved_.begin(), saved_.end(),
                                 [&](const Saved& s) { return s.instance == 0 && s.key == variable.key; });
  if (!noted) saved_.push_back(Saved{variable.key, 0, held});
  held = std::move(value);
  return !held.is_str() || !state.run.array_meter.grew_past_limit;
}

// The member's class declares the field (its frame code was compiled so) and Me is an instance of
// that class, inside which the Private rule holds no field back: assign_instance_field's checks
// pass, and its conversion to the declared type is the one a variable of the type makes.
bool FrameModuleValues::store_field(VmState& state, uint64_t me, Symbol name, Value value, ScalarType scalar) {
  if (holds_container(value)) return false;
  if (value.is_str() && !check_value_budgets(state, value)) return false;
  auto instance = state.run.instances.find(me);
  if (instance == state.run.instances.end()) return false;
  FlatMap<Symbol, Value>& fields = instance->second.values;
  const auto it = fields.find(name);
  if (it != fields.end() && holds_container(it->second)) return false;
  if (scalar != ScalarType::None) {
    auto converted = convert_to_declared(state, std::move(value), scalar);
    if (!converted) return false;
    value = std::move(*converted);
  }
  const bool noted = std::any_of(saved_.begin(), saved_.end(),
                                 [&](const Saved& s) { return s.instance == me && s.key.name == name; });
  if (!noted) {
    saved_.push_back(Saved{ScopedKey{kNoSymbol, name}, me,
                           it == fields.end() ? std::nullopt : std::optional<Value>(it->second)});
  }
  if (it != fields.end()) {
    it->second = std::move(value);
  } else {
    fields.emplace(name, std::move(value));
  }
  return !state.run.array_meter.grew_past_limit;
}

void FrameModuleValues::give_back(VmState& state) {
  VbaVariables& vars = state.run.vars;
  for (Saved& saved : saved_) {
    if (saved.instance == 0) {
      if (Value* held = vars.module_values.find(saved.key)) *held = std::move(*saved.before);
      continue;
    }
    auto it = state.run.instances.find(saved.instance);
    if (it == state.run.instances.end()) continue;
    if (saved.before) {
      it->second.values.insert_or_assign(saved.key.name, std::move(*saved.before));
    } else {
      it->second.values.erase(saved.key.name);
    }
  }
  saved_.clear();
}

}  // namespace vorpane
