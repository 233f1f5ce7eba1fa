#include "types/rect_stab_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vorpane {
namespace {

// Random narrow, wide, tall, single-cell and empty rectangles against every cell of a small
// area: the index reports exactly the rectangles a scan of all of them finds, each once.
TEST(RectStabIndex, FindsExactlyTheRectanglesHoldingACell) {
  std::mt19937 gen(7);
  const auto in = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(gen); };
  for (int round = 0; round < 20; ++round) {
    std::vector<CellRect> rects;
    const int count = in(0, 60);
    for (int i = 0; i < count; ++i) {
      const uint32_t r1 = in(1, 30);
      const uint32_t c1 = in(1, 20);
      // Mostly narrow, some wide; an occasional inverted one contains nothing.
      const uint32_t width = in(0, 3) == 0 ? in(4, 15) : in(0, 3);
      rects.push_back(CellRect{r1, c1, r1 + in(0, 12), c1 + width});
      if (in(0, 20) == 0) rects.back() = CellRect{5, 5, 4, 6};
    }
    RectStabIndex index;
    const auto rect_of = [&](uint32_t i) -> const CellRect& { return rects[i]; };
    index.build(rects.size(), rect_of);
    EXPECT_EQ(index.count(), rects.size());
    for (uint32_t row = 1; row <= 45; ++row) {
      for (uint32_t col = 1; col <= 40; ++col) {
        std::vector<uint32_t> found;
        index.visit_containing(row, col, rect_of, [&](uint32_t i) { found.push_back(i); });
        std::sort(found.begin(), found.end());
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < rects.size(); ++i) {
          const CellRect& r = rects[i];
          if (row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col) expected.push_back(i);
        }
        ASSERT_EQ(found, expected) << "round " << round << ", cell " << row << "," << col;
      }
    }
  }
}

}  // namespace
}  // namespace vorpane
