#include "vm/procedures/frame_module_values.h"

#include "vm/engine/variables.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <algorithm>

namespace vorpane {

bool FrameModuleValues::store(VmState& state, Symbol name, Value value) {
  VbaVariables& vars = state.run.vars;
  if (value.is_array() || value.is_vba_array() || value.is_record()) return false;
  if (value.is_str() && !check_value_budgets(state, value)) return false;
  if (vars.module_constants.may_hold(name)) return false;
  const auto key = module_variable_key(state, name);
  if (!key) return false;
  Value* held = vars.module_values.find(*key);
  if (held == nullptr || held->is_array() || held->is_vba_array() || held->is_record()) return false;
  if (const DeclaredType* declared = vars.module_declared_types.find(*key); declared != nullptr) {
    if (declared->elements || declared->constant) return false;
    if (declared->of_variable()) {
      auto converted = convert_to_declared(state, std::move(value), declared->scalar);
      if (!converted) return false;
      value = std::move(*converted);
    }
  }
  const bool noted = std::any_of(saved_.begin(), saved_.end(), [&](const Saved& s) { return s.key == *key; });
  if (!noted) saved_.push_back(Saved{*key, *held});
  *held = std::move(value);
  return !held->is_str() || !state.run.array_meter.grew_past_limit;
}

void FrameModuleValues::give_back(VbaVariables& vars) {
  for (Saved& saved : saved_) {
    if (Value* held = vars.module_values.find(saved.key)) *held = std::move(saved.before);
  }
  saved_.clear();
}

}  // namespace vorpane
