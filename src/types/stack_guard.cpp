#include "types/stack_guard.h"

#include <cxxabi.h>
#include <pthread.h>

namespace vorpane::stack_guard_detail {

uintptr_t find_stack_floor() noexcept {
  uintptr_t floor = 1;
  pthread_attr_t attr;
  // For the main thread this reads the process's memory map, hence once per thread.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* base = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0 && base != nullptr && size != 0) {
      // A stack no larger than the reserve leaves no room for recursion at all.
      floor = reinterpret_cast<uintptr_t>(base) + (size < kStackReserve ? size : kStackReserve);
    }
    pthread_attr_destroy(&attr);
  }
  t_stack_floor = floor;
  // The C++ runtime keeps each thread's exception state in per-thread storage of a library loaded
  // after the thread started, which the C library makes on first use and, when memory has run out
  // by then, cannot refuse but by ending the process. Made here, on the thread's first walk, so that
  // a later failure for want of memory is thrown and reported rather than fatal.
  (void)abi::__cxa_get_globals();
  return floor;
}

}  // namespace vorpane::stack_guard_detail
