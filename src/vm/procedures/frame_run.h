// Runs a call of a procedure that has frame code (frame_code.h): its parameters, result and locals
// are slots of a frame on the native stack, its statements count, budget and poll as the statement
// step's do, and the Functions it calls run the same way while they have frame code too.
//
// The frame touches nothing outside itself until it is done, so whenever it meets what it does not
// hold (a value of another kind, an overflow, a division by zero, a call it cannot resolve, the
// instruction budget, the call depth, a deadline or a cancellation) it gives up with nothing
// changed, and the call runs on the general road from its start: every failure, with its message
// and its place, is the general road's own.
#pragma once

#include "types/value.h"
#include "vm/engine/call_frame.h"

#include <cstdint>
#include <span>

namespace vorpane {

struct VmState;
struct ProcEntry;

enum class FrameRun : uint8_t { Ran, NotRun };

// A call of `proc`, which has frame code, with its arguments as the general road prepared them
// (converted to the parameters' types, one per parameter) and its ByRef bindings. Ran: `result`
// holds the Function's result (Empty for a Sub); `writes_back` tells whether a ByRef write-back
// can change a variable, and then `args` hold the parameters' last values for it (otherwise every
// bound parameter gives its variable back what it took); the run's current statement is the last
// one the call ran. NotRun: nothing changed, and the procedure's calls take the general road for
// the rest of the run when the frame gave up after it started.
FrameRun run_frame_code(VmState& state, const ProcEntry& proc, std::span<Value> args,
                        std::span<const ByRefBinding> bindings, Value& result, bool& writes_back);

}  // namespace vorpane
