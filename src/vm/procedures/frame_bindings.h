// Which ByRef bindings of a call a frame (frame_run.h) holds: a frame binds a parameter to the
// caller's variable by copying the variable in when the call starts and its last value back when
// it returns, where the general road, for some bindings, copies around each statement of the body.
// These rules tell where the two leave the variable the same.
#pragma once

#include "vm/engine/call_frame.h"
#include "vm/engine/symbols.h"

#include <span>

namespace vorpane {

struct VmState;
struct ProcEntry;

// Whether a call of `proc` (which has frame code) with these bindings runs on the frame: each binds
// a parameter to a plain local variable of the caller's, its own, that the frame leaves as the
// general road does. `writes_back` is set when a write-back at return can change a variable.
bool bindings_held(const VmState& state, const ProcEntry& proc, std::span<const ByRefBinding> bindings,
                   bool& writes_back);

// Whether a call of `proc` (which has frame code) binding parameter i by reference to the caller's
// variable bound[i] (kNoSymbol for none) runs on the frame with nothing to write back: every
// variable held as run_frame_code holds bindings, each given back what it took. Its values then go
// to run_frame_code without the bindings.
bool frame_holds_unwritten(const VmState& state, const ProcEntry& proc, std::span<const Symbol> bound);

}  // namespace vorpane
