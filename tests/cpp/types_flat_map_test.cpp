// A table whose elements come and go while it stays near its limit (the objects of a macro made
// and dropped) must not be rebuilt every few inserts: erased elements leave marks that use up its
// room, and making room has to grow it rather than rebuild it at the same size again and again.
#include "types/flat_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vorpane {
namespace {

TEST(FlatMapGrowth, ChurnNearTheLimitRebuildsRarely) {
  constexpr uint64_t kAnchor = std::numeric_limits<uint64_t>::max();
  FlatMap<uint64_t, uint64_t> table;
  table.reserve_room(1);
  table.emplace(kAnchor, 0);  // never erased: a rebuild moves it, other inserts and erases do not
  uint64_t next = 0;
  // Filled to a few elements under the limit of its capacity.
  for (;;) {
    const size_t limit = table.capacity() - table.capacity() / 8;
    if (table.size() > 1000 && table.size() + 8 >= limit) break;
    table.reserve_room(1);
    table.emplace(next, next);
    ++next;
  }
  const size_t live = table.size();
  const uint64_t* anchor = &table.find(kAnchor)->second;
  int rebuilt = 0;
  uint64_t oldest = 0;
  for (int step = 0; step < 100000; ++step) {
    table.erase(oldest++);
    // What the room will cost is known before it is made (the run's memory bound charges it first).
    const size_t predicted = table.capacity_after_room(1);
    table.reserve_room(1);
    ASSERT_EQ(table.capacity(), predicted) << "step " << step;
    table.emplace(next, next);
    ++next;
    if (const uint64_t* now = &table.find(kAnchor)->second; now != anchor) {
      ++rebuilt;
      anchor = now;
    }
  }
  EXPECT_EQ(table.size(), live);
  // Rebuilt at the same size, the table had room for 8 inserts each time: thousands of rebuilds.
  EXPECT_LT(rebuilt, 100);

  // Emptied down to a few elements, its marks fill it: the room may be made smaller, and the
  // capacity predicted is still the one made.
  while (table.size() > 10) table.erase(oldest++);
  for (int step = 0; step < 20000; ++step) {
    const size_t predicted = table.capacity_after_room(1);
    table.reserve_room(1);
    ASSERT_EQ(table.capacity(), predicted) << "step " << step;
    table.emplace(next, next);
    ++next;
    table.erase(oldest++);
  }
}

}  // namespace
}  // namespace vorpane
