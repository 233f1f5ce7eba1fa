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

#include <cstdint>
#include <optional>
#include <vector>

namespace vorpane {

struct VmState;

class FrameModuleValues {
 public:
  // `name` = `value` as assign_variable stores it into a name the procedure has no variable of:
  // the module-level variable the running module's name resolves to (the value budgets, then its
  // declared type), else Me's field (assign_instance_field's rules). False, with nothing stored,
  // where the general road would do anything else or fail: a constant, no such variable or field
  // (an object variable), an object field, an array held or given (which the run's memory meter
  // counts where it lies), a conversion that fails, a text taking the run past its memory bound.
  // `field`: the name is Me's field of a value type in a class's member, declared `scalar` (None
  // for a Variant), which the store converts to as assign_instance_field does.
  [[nodiscard]] bool store(VmState& state, Symbol name, Value value, bool field = false,
                           ScalarType scalar = ScalarType::None);
  // After the frame gave up: each variable and field it stored into, back as it was.
  void give_back(VmState& state);

 private:
  [[nodiscard]] bool store_field(VmState& state, uint64_t me, Symbol name, Value value, ScalarType scalar);

  struct Saved {
    ScopedKey key;              // a module-level variable's
    uint64_t instance = 0;      // a field's instance (0: the variable under `key`)
    std::optional<Value> before;  // nothing where the field held no value yet
  };
  std::vector<Saved> saved_;
};

}  // namespace vorpane
