// The variables outside its frame that a frame (frame_run.h) stores into: its module's variables
// (`total = total + x` in a helper, a counter a Sub keeps for the macro) and, in a class's member,
// Me's fields. A store goes into the variable at once, as the general road's Let does, so that
// what the frame and the calls it runs read next is what they stored; the first store into each
// variable notes what it held, and a frame that gives up puts that back, so that the general
// road's run of the call starts from what the variables held.
#pragma once

#include "types/value.h"
#include "vm/engine/scalar_type.h"
#include "vm/engine/symbols.h"
#include "vm/engine/variable_store.h"

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <optional>

namespace vorpane {

struct VmState;

class FrameModuleValues {
 public:
  // The module-level variable under `key`, `held` declared `declared`, = `value`, as
  // assign_variable stores into it: the value budgets, then the declared type. False, with nothing
  // stored, where the general road would fail or do anything else: an array held or given (which
  // the run's memory meter counts where it lies), a conversion that fails, a text taking the run
  // past its memory bound.
  [[nodiscard]] bool store(VmState& state, const ScopedKey& key, Value& held, DeclaredType declared, Value value);
  // Me's field `name` of a value type, declared `scalar` (None for a Variant), in a class's member,
  // = `value`, as assign_instance_field stores it; false where the store above is.
  [[nodiscard]] bool store_field(VmState& state, uint64_t me, Symbol name, Value value, ScalarType scalar);
  // After the frame gave up: each variable and field it stored into, back as it was.
  void give_back(VmState& state);

 private:
  struct Saved {
    ScopedKey key;              // a module-level variable's
    uint64_t instance = 0;      // a field's instance (0: the variable under `key`)
    std::optional<Value> before;  // nothing where the field held no value yet
  };
  absl::InlinedVector<Saved, 4> saved_;  // a call stores into a few
};

}  // namespace vorpane
