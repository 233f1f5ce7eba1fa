#include "vm/procedures/byref_bindings.h"

#include "vm/engine/unbuilt.h"
#include "vm/engine/variables.h"
#include "vm/vm_state.h"

namespace vorpane {
namespace {

bool is_marked(std::string_view binding) { return binding.starts_with(kByRefMarkerPrefix); }

}  // namespace

void flush_byref_value_bindings(VmState& state) {
  if (state.run.value_byref_maps.empty()) return;
  for (const ByRefBinding& b : state.run.value_byref_maps.back()) {
    // Element, field and Property bindings are read by the binding subsystem; a plain binding
    // reads the local of that name only.
    if (is_marked(b.target)) continue;
    const Symbol target = state.program.symbols.find(b.target);
    if (target == kNoSymbol) continue;
    if (const Value* v = state.run.vars.locals.find(target)) {
      Value copy = *v;
      state.run.vars.locals.set(b.param, std::move(copy));
    }
  }
}

void flush_byref_object_bindings(VmState& state) {
  if (state.run.object_byref_maps.empty()) return;
  for (const ObjectByRefBinding& b : state.run.object_byref_maps.back()) {
    const Symbol target = state.program.symbols.find(b.target);
    if (target == kNoSymbol) continue;
    if (auto object = lookup_object_var(state, target)) state.run.vars.local_objects.insert_or_assign(b.param, *object);
  }
}

Result<void> write_back_byref_argument(VmState& state, std::string_view binding, Value value) {
  if (is_marked(binding)) return fail(msg_not_built("By-reference element, field and Property arguments"));
  return assign_variable(state, state.program.symbols.intern(binding), std::move(value));
}

}  // namespace vorpane
