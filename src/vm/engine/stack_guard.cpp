#include "vm/engine/stack_guard.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace vorpane {
namespace {

constexpr size_t kMinReserve = size_t{64} << 10;
constexpr size_t kMaxReserve = size_t{1} << 20;

struct StackLimit {
  uintptr_t floor = 0;  // lowest usable address plus the reserve; 0 when unknown
};

StackLimit find_limit() {
  StackLimit limit;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return limit;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &base, &size) == 0 && base != nullptr && size != 0) {
    const size_t reserve = std::clamp(size / 8, kMinReserve, kMaxReserve);
    limit.floor = reinterpret_cast<uintptr_t>(base) + std::min(reserve, size);
  }
  pthread_attr_destroy(&attr);
  return limit;
}

}  // namespace

bool native_stack_low() noexcept {
  // Looked up once per thread: for the main thread it reads the process's memory map.
  thread_local const StackLimit limit = find_limit();
  if (limit.floor == 0) return false;
  char probe = 0;
  // The stack grows downward on every platform this builds for.
  return reinterpret_cast<uintptr_t>(&probe) < limit.floor;
}

}  // namespace vorpane
