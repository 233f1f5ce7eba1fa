// A bound on recursion by the room left on the native stack. Every recursive walk (the VBA and
// formula parsers and evaluators, calls of VBA procedures) asks before it descends, so that hostile
// nesting, or ordinary nesting on a thread with a small stack, ends in a failure message instead of
// running off the end of the stack. Limits by depth alone cannot do this: the room a level takes
// depends on the path, and the room there is depends on the thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorpane {

// The failure of work stopped by the room left on the thread's stack rather than by a limit on
// nesting or on calls: on a thread with a small stack the message names the stack, since the
// same input succeeds on a thread with more.
inline constexpr char kMsgNotEnoughStack[] = "not enough stack to run on this thread";

// The room kept free below the deepest check: enough for the work one level does without
// descending further (a worksheet function, a conversion, formatting a message, a library call).
inline constexpr size_t kStackReserve = size_t{64} << 10;

namespace stack_guard_detail {

// The lowest address a check may pass at: the stack's low end plus the reserve. 0 until the
// thread first asks; 1 when the thread's stack cannot be found (every check passes then).
inline constinit thread_local uintptr_t t_stack_floor = 0;

// How often a check on this thread found the stack low.
inline constinit thread_local uint64_t t_stack_low_count = 0;

// Reads the calling thread's stack from its attributes (once per thread) and sets the floor.
uintptr_t find_stack_floor() noexcept;

}  // namespace stack_guard_detail

// True when less than kStackReserve (plus `more`) is left of the calling thread's stack. One
// thread-local load and one compare after the first call on a thread. A walk that nests other walks
// asks for more, so that it stops first and says what ran away (a VBA call asks for one reserve
// more, so runaway recursion ends with the call-depth message). A check that fails says so with
// kMsgNotEnoughStack.
[[gnu::always_inline]] inline bool native_stack_low(size_t more = 0) noexcept {
  uintptr_t floor = stack_guard_detail::t_stack_floor;
  if (floor == 0) [[unlikely]] floor = stack_guard_detail::find_stack_floor();
  // The stack grows downward on every platform this builds for.
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= floor + more) [[likely]] return false;
  ++stack_guard_detail::t_stack_low_count;
  return true;
}

// The number of checks on the calling thread that found the stack low so far. A caller that keeps
// a failure for later (a cache of parses) compares it before and after, since a failure for want of
// stack is not a property of the input and must not outlive the call.
[[nodiscard]] inline uint64_t native_stack_low_count() noexcept { return stack_guard_detail::t_stack_low_count; }

}  // namespace vorpane
