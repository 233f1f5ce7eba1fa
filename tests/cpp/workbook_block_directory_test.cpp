// The block directory behind cells, cell sets and cell maps: blocks spread over chunks and groups
// are found, walked and removed, and a copy keeps its own content while either side is written.
#include "workbook/block_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

struct Block {
  int value = 0;
};

// Block keys (block row, block column) on both sides of the chunk (8 blocks) and group (256 block
// rows, 32 block columns) edges, and at the far corner of the grid.
const std::vector<uint64_t> kKeys = {
    cell_grid::pack(0, 0),     cell_grid::pack(0, 7),      cell_grid::pack(0, 8),    cell_grid::pack(7, 0),
    cell_grid::pack(8, 0),     cell_grid::pack(255, 31),   cell_grid::pack(256, 31), cell_grid::pack(255, 32),
    cell_grid::pack(256, 32),  cell_grid::pack(3000, 100), cell_grid::pack(32767, 511),
};

BlockDirectory<Block> filled() {
  BlockDirectory<Block> d;
  for (size_t i = 0; i < kKeys.size(); ++i) d.find_mut(kKeys[i], true)->value = static_cast<int>(i) + 1;
  return d;
}

std::vector<std::pair<uint64_t, int>> contents(const BlockDirectory<Block>& d) {
  std::vector<std::pair<uint64_t, int>> out;
  d.for_each([&](uint64_t key, const Block& b) { out.emplace_back(key, b.value); });
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BlockDirectory, FindsWalksAndRemovesBlocksAcrossChunksAndGroups) {
  BlockDirectory<Block> d = filled();
  ASSERT_EQ(d.block_count(), kKeys.size());
  for (size_t i = 0; i < kKeys.size(); ++i) {
    ASSERT_NE(d.find(kKeys[i]), nullptr) << i;
    EXPECT_EQ(d.find(kKeys[i])->value, static_cast<int>(i) + 1);
  }
  EXPECT_EQ(d.find(cell_grid::pack(1, 1)), nullptr);
  EXPECT_EQ(d.find_mut(cell_grid::pack(1, 1), false), nullptr);
  EXPECT_EQ(contents(d).size(), kKeys.size());

  // The bands of a rectangle that spans a group edge: rows in order, columns in order within a row.
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  d.for_each_band(0, 0, 300, 40, [&](uint32_t row, std::span<const BlockDirectory<Block>::BandBlock> band) {
    for (const auto& b : band) seen.emplace_back(row, b.block_col);
    return true;
  });
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 0},    {0, 7},    {0, 8},    {7, 0},   {8, 0},
                                                                {255, 31}, {255, 32}, {256, 31}, {256, 32}};
  EXPECT_EQ(seen, expected);

  for (const uint64_t key : kKeys) d.erase(key);
  EXPECT_TRUE(d.empty());
  EXPECT_TRUE(contents(d).empty());
  d.find_mut(kKeys[5], true)->value = 9;  // room made again after everything went
  EXPECT_EQ(contents(d), (std::vector<std::pair<uint64_t, int>>{{kKeys[5], 9}}));
}

TEST(BlockDirectory, ACopyKeepsItsContentWhileEitherSideIsWritten) {
  BlockDirectory<Block> a = filled();
  BlockDirectory<Block> b = a;
  EXPECT_TRUE(a.shares_with(b));
  const auto before = contents(a);
  b.find_mut(kKeys[8], false)->value = 100;    // an existing block
  b.find_mut(cell_grid::pack(9, 9), true);     // a new block in an existing group
  b.erase(kKeys[10]);                          // the last block of its group
  EXPECT_EQ(contents(a), before);
  a.find_mut(kKeys[0], false)->value = -1;
  EXPECT_EQ(b.find(kKeys[0])->value, 1);
  EXPECT_EQ(b.find(kKeys[8])->value, 100);
  EXPECT_EQ(b.find(kKeys[10]), nullptr);
  EXPECT_EQ(a.find(kKeys[10])->value, 11);
  EXPECT_EQ(b.block_count(), kKeys.size());
  EXPECT_EQ(a.block_count(), kKeys.size());
  // A hinted run of lookups sees each side's own blocks.
  BlockDirectory<Block>::FindHint hint;
  EXPECT_EQ(a.find(kKeys[1], hint)->value, 2);
  EXPECT_EQ(a.find(kKeys[0], hint)->value, -1);
  EXPECT_EQ(a.find(cell_grid::pack(9, 9), hint), nullptr);
  // find_mut_if unshares only the block it accepts.
  BlockDirectory<Block> c = a;
  EXPECT_EQ(c.find_mut_if(kKeys[2], [](const Block& blk) { return blk.value == 0; }), nullptr);
  EXPECT_TRUE(c.shares_with(a));
  c.find_mut_if(kKeys[2], [](const Block& blk) { return blk.value == 3; })->value = 33;
  EXPECT_EQ(a.find(kKeys[2])->value, 3);
  EXPECT_EQ(c.find(kKeys[2])->value, 33);
}

}  // namespace
}  // namespace vorpane
