// A bound on the interpreter's own recursion. A VBA call is a nested call of the interpreter, so a
// program that recurses without end (with the call-depth budget off, or through paths that do not
// count toward it) must be stopped before the thread's stack runs out.
#pragma once

#include <cstddef>

namespace vorpane {

// True when less than the reserve is left of the calling thread's stack: the room kept for the
// statements and expressions that run at the deepest call (an eighth of the stack, between 64 KiB
// and 1 MiB).
bool native_stack_low() noexcept;

}  // namespace vorpane
