// The module-level variables a frame (frame_run.h) stores into: `total = total + x` in a helper,
// a counter a Sub keeps for the macro. A store goes into the variable at once, as the general
// road's Let does, so that what the frame and the calls it runs read next is what they stored;
// the first store into each variable notes what it held, and a frame that gives up puts that
// back, so that the general road's run of the call starts from what the variables held.
#pragma once

#include "types/value.h"
#include "vm/engine/symbols.h"
#include "vm/engine/variable_store.h"

#include <vector>

namespace vorpane {

struct VmState;

class FrameModuleValues {
 public:
  // `name` = `value` where the running module's name resolves to a module-level variable, as
  // assign_variable stores it: the value budgets, then the variable's declared type. False, with
  // nothing stored, where the general road would do anything else or fail: a constant, no
  // module-level variable of the name (a field of Me, an object variable), an array held or
  // given (which the run's memory meter counts where it lies), a conversion that fails, a text
  // taking the run past its memory bound.
  [[nodiscard]] bool store(VmState& state, Symbol name, Value value);
  // After the frame gave up: each variable it stored into, back as it was.
  void give_back(VbaVariables& vars);

 private:
  struct Saved {
    ScopedKey key;
    Value before;
  };
  std::vector<Saved> saved_;
};

}  // namespace vorpane
