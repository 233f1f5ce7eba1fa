// Runs a call of a procedure that has frame code (frame_code.h): its parameters, result and locals
// are slots of a frame on the native stack, its statements count, budget and poll as the statement
// step's do, and the Functions it calls run the same way while they have frame code too.
//
// The frame touches nothing outside itself until it is done but the cells it writes and the
// module-level variables it stores into, so whenever it meets what it does not hold (a value of
// another kind, an overflow, a division by zero, a call it cannot resolve, the instruction budget,
// the call depth, a deadline or a cancellation) it gives up with nothing changed, and the call runs
// on the general road from its start: every failure, with its message and its place, is the
// general road's own. The module-level variables go back to what they held
// (frame_module_values.h); cells it wrote are taken back where the undo history holds them as they
// were; where it holds none, a frame that wrote cells has read none, and the general road writes
// the same values into them again (frame_cells.h).
#pragma once

#include "types/value.h"
#include "vm/engine/call_frame.h"
#include "vm/engine/symbols.h"
#include "vm/procedures/frame_code.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <span>

namespace vorpane {

struct VmState;
struct ProcEntry;
class ModuleCode;
struct Stmt;

enum class FrameRun : uint8_t { Ran, NotRun };

// Values of a frame made in place on the native stack: only the ones used are made and taken apart.
class FrameValues {
 public:
  // `size` values, Empty (a call's arguments).
  explicit FrameValues(size_t size) noexcept : size_(size) {
    for (size_t i = 0; i < size_; ++i) std::construct_at(&room_.values[i]);
  }
  // The slots of a call of `code`, each with the value it starts with (Empty for a parameter,
  // until its argument is stored). Slots that hold no text and no array own nothing
  // and are not taken apart: those of code that makes no text (FrameCode::texts), until a text is
  // let in (hold_texts).
  explicit FrameValues(const FrameCode& code) : size_(code.slots.size()), numbers_(!code.texts) {
    for (size_t i = 0; i < code.param_count; ++i) std::construct_at(&room_.values[i]);
    for (size_t i = code.param_count; i < size_; ++i) std::construct_at(&room_.values[i], code.slots[i].initial);
  }
  ~FrameValues() {
    if (numbers_) {
      assert(std::none_of(room_.values, room_.values + size_,
                          [](const Value& v) { return v.is_str() || v.is_array() || v.is_vba_array(); }));
      return;
    }
    for (size_t i = 0; i < size_; ++i) std::destroy_at(&room_.values[i]);
  }
  // A text or an array is (or is about to be) in one of the slots.
  void hold_texts() noexcept { numbers_ = false; }
  FrameValues(const FrameValues&) = delete;
  FrameValues& operator=(const FrameValues&) = delete;
  [[nodiscard]] std::span<Value> span() noexcept { return {room_.values, size_}; }
  [[nodiscard]] Value* data() noexcept { return room_.values; }

 private:
  union Room {
    Room() {}
    ~Room() {}
    Value values[FrameCode::kMaxSlots];
  };
  Room room_;
  size_t size_;
  bool numbers_ = false;  // no slot holds a text
};

// A call of `proc`, which has frame code, with its arguments as the general road prepared them
// (converted to the parameters' types, one per parameter) and its ByRef bindings. Ran: `result`
// holds the Function's result (Empty for a Sub); `writes_back` tells whether a ByRef write-back
// can change a variable, and then `args` hold the parameters' last values for it (otherwise every
// bound parameter gives its variable back what it took); the run's current statement is the last
// one the call ran. NotRun: nothing changed (a procedure whose frame gives up again and again takes
// the general road for the rest of the run).
//
// `entry` tells how the body's module is entered: as a call of a procedure enters it (its module
// under its Option Compare: a module's procedure, or a class's member that its caller runs so, Me
// pushed), or as a call of a class's member on an instance does (Me pushed by the caller; the
// class's module under the caller's Option Compare, or the caller's module).
enum class FrameEntry : uint8_t { Procedure, ClassModule, CallerModule };
FrameRun run_frame_code(VmState& state, const ProcEntry& proc, std::span<Value> args,
                        std::span<const ByRefBinding> bindings, Value& result, bool& writes_back,
                        FrameEntry entry = FrameEntry::Procedure);

// The For statement `loop` of the running code (`code`), which the statement step has counted, as
// its loop region (compile_loop_region, made at its first run): the loop runs on a frame of its
// names' values, given back to the running procedure's locals when it is done. NotRun, with
// nothing changed, when the loop has no region, its names are not the procedure's bound locals as
// they were declared, or the frame gave up (the loop then takes the general road; a loop whose
// region gives up again and again takes it for the rest of the run).
FrameRun run_loop_region(VmState& state, const ModuleCode& code, const Stmt& loop);

}  // namespace vorpane
