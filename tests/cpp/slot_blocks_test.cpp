// The block storage under Collections and Dictionaries: a long random run of adds at both ends,
// removals and shrinks must read back exactly as a deque would, across the small first block's
// growth, whole blocks and the front room, read by index or walked a stretch at a time; and the bytes
// it reports follow what it holds.
#include "vm/objects/slot_blocks.h"
#include "types/heap_block.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

namespace vorpane {
namespace {

// 96 bytes: with blocks of 1 KiB, 8 slots to a whole block, so that a short run crosses many blocks.
struct Wide {
  std::string text;
  char pad[64] = {};
};
template <class T>
using SmallBlocks = SlotBlocks<T, 1024>;

template <class Blocks>
void expect_same(const Blocks& blocks, const std::deque<std::string>& model) {
  ASSERT_EQ(blocks.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(blocks[i].text, model[i]) << "slot " << i;
}

template <class Blocks>
void random_run_reads_back_as_a_deque() {
  std::mt19937 rng(7);
  Blocks blocks;
  std::deque<std::string> model;
  int next = 0;
  for (int step = 0; step < 20000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    if (op < 4) {
      std::string text = "v" + std::to_string(next++);
      blocks.push_back(Wide{text});
      model.push_back(text);
    } else if (op < 6) {
      blocks.emplace_front();
      blocks[0].text = "f" + std::to_string(next);
      model.push_front("f" + std::to_string(next++));
    } else if (op < 7) {
      blocks.emplace_back();
      EXPECT_TRUE(blocks.back().text.empty()) << "a slot used again starts empty";
      model.emplace_back();
    } else if (op < 9 && !model.empty()) {
      blocks.pop_back();
      model.pop_back();
    } else if (!model.empty()) {
      const size_t keep = rng() % model.size();
      blocks.resize(keep);
      model.resize(keep);
    }
    if (step % 997 == 0) {
      expect_same(blocks, model);
      // A walk over any stretch visits its slots in order, across block edges and the small block.
      const size_t from = model.empty() ? 0 : rng() % model.size();
      const size_t to = from + (model.size() == from ? 0 : rng() % (model.size() - from + 1));
      size_t expected = from;
      blocks.for_each_in(from, to, [&](size_t i, Wide& slot) {
        ASSERT_EQ(i, expected++);
        ASSERT_EQ(slot.text, model[i]);
      });
      EXPECT_EQ(expected, to);
    }
  }
  expect_same(blocks, model);

  // Copies are deep and equal; a moved-from one is empty and holds nothing.
  Blocks copy = blocks;
  expect_same(copy, model);
  if (!model.empty()) {
    copy[0].text = "changed";
    EXPECT_EQ(blocks[0].text, model[0]);
  }
  Blocks moved = std::move(copy);
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_EQ(copy.bytes(), 0u);
  EXPECT_EQ(moved.size(), model.size());
}

// Blocks of 8 slots; and of 64, the first doubling from one slot through many steps.
TEST(SlotBlocks, RandomRunReadsBackAsADeque) { random_run_reads_back_as_a_deque<SmallBlocks<Wide>>(); }
TEST(SlotBlocks, RandomRunWithGrowingBlocksReadsBackAsADeque) {
  random_run_reads_back_as_a_deque<SlotBlocks<Wide, 8192>>();
}

// Past the first block, each block added at the back is whole at once: the bytes held grow by a
// block and the slots already there stay where they are.
TEST(SlotBlocks, ALaterBlockIsWholeFromTheStart) {
  SlotBlocks<Wide, 8192> blocks;  // 64 slots to a whole block
  for (int i = 0; i < 64; ++i) blocks.push_back(Wide{"x" + std::to_string(i)});
  const Wide* first = &blocks[0];
  const uint64_t table = blocks.bytes() - 64 * sizeof(Wide);
  blocks.push_back(Wide{"y"});
  EXPECT_GE(blocks.bytes(), 128 * sizeof(Wide));
  EXPECT_LT(blocks.bytes(), 128 * sizeof(Wide) + table + 64) << "a whole second block and the table";
  for (int i = 0; i < 63; ++i) blocks.push_back(Wide{"z"});
  EXPECT_LT(blocks.bytes(), 128 * sizeof(Wide) + table + 64) << "filling it makes nothing more";
  EXPECT_EQ(&blocks[0], first);
  EXPECT_EQ(blocks[63].text, "x63");
  EXPECT_EQ(blocks[64].text, "y");
  EXPECT_EQ(blocks[127].text, "z");
}

// A Collection that stays within its first block keeps it without a table of blocks; growing past
// it, or adding in front, puts it in one with nothing lost.
TEST(SlotBlocks, TheSingleBlockGrowsIntoATable) {
  SmallBlocks<Wide> blocks;
  std::deque<std::string> model;
  const auto add = [&](const std::string& text) {
    blocks.push_back(Wide{text});
    model.push_back(text);
  };
  for (int i = 0; i < 8; ++i) add("s" + std::to_string(i));  // 1, 2, 4, then 8 slots: one whole block
  EXPECT_EQ(blocks.bytes(), heap_block_bytes(8 * sizeof(Wide)));
  blocks.pop_back();
  model.pop_back();
  add("again");
  SmallBlocks<Wide> copy = blocks;
  expect_same(copy, model);
  add("second block");
  expect_same(blocks, model);
  EXPECT_GT(blocks.bytes(), 16 * sizeof(Wide)) << "two blocks and their table";
  SmallBlocks<Wide> front = std::move(copy);
  front.emplace_front();
  front[0].text = "front";
  std::deque<std::string> front_model(model.begin(), model.end() - 1);
  front_model.push_front("front");
  expect_same(front, front_model);
}

TEST(SlotBlocks, BytesFollowWhatIsHeld) {
  SmallBlocks<Wide> blocks;
  EXPECT_EQ(blocks.bytes(), 0u);
  blocks.push_back(Wide{"one"});
  const uint64_t small = blocks.bytes();
  EXPECT_EQ(small, heap_block_bytes(sizeof(Wide)))
      << "a one-slot Collection holds one slot and the heap's word: no block, no table of blocks";
  for (int i = 0; i < 10000; ++i) blocks.push_back(Wide{"x"});
  const uint64_t big = blocks.bytes();
  EXPECT_GE(big, 10001 * sizeof(Wide));
  EXPECT_LT(big, 10001 * sizeof(Wide) * 11 / 10) << "whole blocks, and no doubling slack";
  blocks.resize(1);
  EXPECT_EQ(blocks.bytes(), big) << "shrinking keeps the blocks";
  blocks.clear();
  EXPECT_EQ(blocks.bytes(), 0u);
  EXPECT_TRUE(blocks.empty());
}

}  // namespace
}  // namespace vorpane
