// The names outside its frame that a frame (frame_run.h) reads and stores into: its module's
// variables and constants (`total = total + x` in a helper, a counter a Sub keeps for the macro),
// VBA's built-in names, and in a class's member Me's fields. Each is read where it lies when the
// frame reads it, as eval_name reads a name the procedure has no variable of. A store goes into
// the variable at once, as the general road's Let does, so that what the frame and the calls it
// runs read next is what they stored; the first store into each variable notes what it held, and
// a frame that gives up puts that back, so that the general road's run of the call starts from
// what the variables held.
#pragma once

#include "types/value.h"
#include "vm/engine/scalar_type.h"
#include "vm/engine/symbols.h"
#include "vm/engine/variable_store.h"

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorpane {

struct VmState;
struct FrameExpr;
struct FrameOp;

class FrameModuleValues {
 public:
  // The name of an Outer read: a module-level variable, a module's constant, then (in a class's
  // member) Me's field or else a built-in constant (vbCrLf, xlUp). A variable or field declared
  // with an integer type gives a number of its type that counts as declared in arithmetic
  // (`typed`), as a typed Function's result does. False where the frame does not hold what the
  // general road reads: a value of another kind, an object, a clock name (Now), no value at all.
  [[nodiscard]] bool read(VmState& state, const FrameExpr& e, Value& out, bool& typed);
  // Whether the name an Outer read reads is a Variant variable, as the evaluator tells operands
  // of a comparison apart (a module-level variable declared without a type, Me's array field).
  [[nodiscard]] bool variant_variable(VmState& state, Symbol name);
  // The StoreModule `op` of `value`, as assign_variable stores into a name the procedure has no
  // variable of: the module-level variable the running module's name resolves to (the value
  // budgets, then its declared type), else Me's field of a value type (assign_instance_field's
  // conversion). False, with nothing stored, where the general road would fail or do anything
  // else: a constant, no such variable or field, an array held or given (which the run's memory
  // meter counts where it lies), a conversion that fails, a text taking the run past its memory
  // bound.
  [[nodiscard]] bool store(VmState& state, const FrameOp& op, Value value);
  // After the frame gave up: each variable and field it stored into, back as it was.
  void give_back(VmState& state);

 private:
  // A module-level variable the running module's name resolves to, as module_variable_key finds
  // it, with its declaration; null for none. Kept for the run: nothing a frame runs adds a
  // module-level variable or removes one, so each stays where it was found.
  struct HeldVariable {
    ScopedKey key;
    Value* held = nullptr;
    DeclaredType declared;
  };
  [[nodiscard]] [[gnu::always_inline]] const HeldVariable* module_variable(VmState& state, Symbol name);
  [[nodiscard]] bool me_field(const VmState& state, const FrameExpr& e, Value& out, bool& typed) const;
  [[nodiscard]] bool store_variable(VmState& state, const HeldVariable& variable, Value value);
  [[nodiscard]] bool store_field(VmState& state, uint64_t me, Symbol name, Value value, ScalarType scalar);

  struct FoundVariable {
    Symbol module = kNoSymbol;  // the module the name was read in
    HeldVariable variable;
  };
  std::vector<FoundVariable> found_;

  struct Saved {
    ScopedKey key;                // a module-level variable's
    uint64_t instance = 0;        // a field's instance (0: the variable under `key`)
    std::optional<Value> before;  // nothing where the field held no value yet
  };
  absl::InlinedVector<Saved, 4> saved_;  // a call stores into a few
};

}  // namespace vorpane
