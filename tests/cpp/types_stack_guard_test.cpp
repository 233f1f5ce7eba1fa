// The stack check every recursive walk asks before it descends, on a thread with a small stack.
#include "types/stack_guard.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

namespace vorpane {
namespace {

// Recurses with 1 KiB of locals per level until the check says stop; the depth reached.
[[gnu::noinline]] int descend(int depth) {
  if (native_stack_low()) return depth;
  volatile char block[1024];
  std::memset(const_cast<char*>(block), depth & 0x7F, sizeof block);
  return descend(depth + 1) + (block[depth % sizeof block] & 0);
}

struct Probe {
  int depth = 0;
  uint64_t low_count = 0;
  bool low_at_start = true;
  bool low_with_room_asked = false;
};

void* probe(void* arg) {
  auto* p = static_cast<Probe*>(arg);
  p->low_at_start = native_stack_low();
  // Asking for more than the whole stack finds it low at once.
  p->low_with_room_asked = native_stack_low(size_t{1} << 20);
  const uint64_t before = native_stack_low_count();
  p->depth = descend(0);
  p->low_count = native_stack_low_count() - before;
  return nullptr;
}

TEST(StackGuard, StopsARecursionBeforeASmallStackRunsOut) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  Probe p;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, probe, &p), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_FALSE(p.low_at_start);
  EXPECT_TRUE(p.low_with_room_asked);
  // 192 KiB above the reserve, less the thread's own start and any instrumentation of the frames.
  EXPECT_GT(p.depth, 50);
  EXPECT_LT(p.depth, 192);
  EXPECT_EQ(p.low_count, 1u);
  // Each thread has its own count.
  EXPECT_FALSE(native_stack_low());
}

}  // namespace
}  // namespace vorpane
