#include "vm/procedures/frame_bindings.h"

#include "vm/engine/declared_types.h"
#include "vm/procedures/frame_code.h"
#include "vm/procedures/proc_entry.h"
#include "vm/vm_state.h"

#include <algorithm>

namespace vorpane {
namespace {

// Whether the general road leaves the ByRef binding of parameter `index` to the caller's variable
// `plain` alone until the write-back at return, which is what the frame does, or ends where that
// would: the variable is a local of the caller's, declared as its parameter is or not at all (as
// its parameter is, for a body that is not self-contained). The general road copies such a
// variable into its parameter before each statement of a body that is not self-contained and
// changed parameters back after it (settle_unshared_byref_bindings); a frame's body reaches
// nothing of its caller's but through the parameter (every name a procedure uses is set aside
// from its callers, and a frame reads no caller's name), and gives up on any failure, so the
// variable ends as the write-back at return leaves it. `writes_back` is set when the write-back
// can change the variable.
[[gnu::always_inline]] inline bool binding_held(const VmState& state, const ProcEntry& proc, size_t index, Symbol plain,
                                                bool& writes_back) {
  const DeclaredType param_declared =
      index < proc.param_declarations.size() ? proc.param_declarations[index] : DeclaredType{};
  DeclaredType target_declared;
  const Value* target = state.run.vars.locals.find(plain, target_declared);
  if (target == nullptr) return false;
  if (target_declared != DeclaredType{} && target_declared != param_declared) {
    // A Variant parameter the body neither stores into nor hands on (the loop's counter given to
    // a helper) leaves a typed variable as it is, when the variable holds what a store of its type
    // keeps as it is: the general road's write-back of the value it took changes nothing, and its
    // copies before each statement copy that same value. Nothing to write back.
    return param_declared == DeclaredType{} && !proc.frame_code->param_assigned[index] &&
           (index >= proc.param_boundaries.size() || proc.param_boundaries[index].scalar == ScalarType::None) &&
           target_declared.of_variable() && holds_scalar_type(*target, target_declared.scalar);
  }
  // Before each statement of a body that is not self-contained the general road copies the
  // variable into its parameter as it is: a typed parameter bound to a Variant variable then holds
  // what its type refuses, which a frame never holds.
  if (!proc.self_contained && target_declared != param_declared) return false;
  // A Variant parameter the body never stores into gives a Variant variable back the value it
  // took, as it took it: nothing to write back. Any other goes through the write-back, whose
  // conversions change a typed variable holding what its type does not (a value copied into it
  // raw by an enclosing call).
  const BoundaryType boundary = index < proc.param_boundaries.size() ? proc.param_boundaries[index] : BoundaryType{};
  if (proc.frame_code->param_assigned[index] || boundary.scalar != ScalarType::None ||
      target_declared != DeclaredType{}) {
    writes_back = true;
  }
  return true;
}

}  // namespace

// binding_held for each of a call's bindings, each of its own variable.
bool bindings_held(const VmState& state, const ProcEntry& proc, std::span<const ByRefBinding> bindings,
                   bool& writes_back) {
  for (size_t i = 0; i < bindings.size(); ++i) {
    const ByRefBinding& b = bindings[i];
    if (b.plain == kNoSymbol || !b.target.empty()) return false;
    for (size_t j = 0; j < i; ++j) {
      if (bindings[j].plain == b.plain) return false;
    }
    const auto param = std::find(proc.params.begin(), proc.params.end(), b.param);
    if (param == proc.params.end()) return false;
    if (!binding_held(state, proc, static_cast<size_t>(param - proc.params.begin()), b.plain, writes_back)) {
      return false;
    }
  }
  return true;
}

bool frame_holds_unwritten(const VmState& state, const ProcEntry& proc, std::span<const Symbol> bound) {
  for (size_t i = 0; i < bound.size(); ++i) {
    if (bound[i] == kNoSymbol) continue;
    for (size_t j = 0; j < i; ++j) {
      if (bound[j] == bound[i]) return false;
    }
    bool writes_back = false;
    if (!binding_held(state, proc, i, bound[i], writes_back) || writes_back) return false;
  }
  return true;
}

}  // namespace vorpane
