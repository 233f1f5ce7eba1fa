#include "vm/procedures/frame_module_values.h"

#include "vm/engine/variables.h"
#include "vm/procedures/class_module.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <algorithm>

namespace vorpane {
namespace {

bool holds_container(const Value& v) { return v.is_array() || v.is_vba_array() || v.is_record(); }

}  // namespace

bool FrameModuleValues::store(VmState& state, const ScopedKey& key, Value& held, DeclaredType declared, Value value) {
  if (holds_container(value) || holds_container(held)) return false;
  if (value.is_str() && !check_value_budgets(state, value)) return false;
  if (declared.elements || declared.constant) return false;
  if (declared.of_variable()) {
    auto converted = convert_to_declared(state, std::move(value), declared.scalar);
    if (!converted) return false;
    value = std::move(*converted);
  }
  const bool noted =
      std::any_of(saved_.begin(), saved_.end(), [&](const Saved& s) { return s.instance == 0 && s.key == key; });
  if (!noted) saved_.push_back(Saved{key, 0, held});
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
