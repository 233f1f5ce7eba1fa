#include "types/stack_guard.h"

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
  return floor;
}

}  // namespace vorpane::stack_guard_detail
