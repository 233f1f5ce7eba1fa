// The plan order with ranges kept whole against the order of the same graph with every range
// expanded into one edge per node inside it (Kahn, first in first out, ties by index, cycles last).
#include "formula/plan_order.h"

#include "formula/strong_components.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/cell_grid.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <span>
#include <vector>

namespace vorpane {
namespace {

struct Sheet {
  std::vector<uint64_t> node_keys;
  std::vector<std::pair<uint64_t, uint32_t>> reads;  // (cell, reader)
  std::vector<RangeDependent> ranges;
  std::vector<std::pair<uint32_t, uint32_t>> extra;
};

bool inside(const CellRect& r, uint64_t key) {
  const uint32_t row = cell_grid::cell_key_row(key);
  const uint32_t col = cell_grid::cell_key_col(key);
  return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}

// The nodes of `candidates` that lie on a cycle of the graph (`dependents` as edges): a node that
// reaches itself.
std::vector<bool> on_cycle_of(const std::vector<std::vector<size_t>>& dependents, const std::vector<bool>& candidates) {
  const size_t n = dependents.size();
  std::vector<bool> out(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (!candidates[i]) continue;
    std::vector<bool> seen(n, false);
    std::vector<size_t> work(dependents[i].begin(), dependents[i].end());
    while (!work.empty() && !out[i]) {
      const size_t x = work.back();
      work.pop_back();
      if (x == i) out[i] = true;
      if (seen[x] || !candidates[x]) continue;
      seen[x] = true;
      work.insert(work.end(), dependents[x].begin(), dependents[x].end());
    }
  }
  return out;
}

// Kahn, first in first out, over the graph with every range expanded. The nodes left over lie on a
// cycle or behind one: those on a cycle come next by index (their values are fixed, not computed),
// then the order goes on from them. `self_reads_wait`: a node reading itself lies on a cycle.
std::vector<size_t> expanded_order(const Sheet& s, size_t* unplaced = nullptr, bool self_reads_wait = false,
                                   std::vector<bool>* on_cycle = nullptr) {
  const size_t n = s.node_keys.size();
  std::vector<std::set<size_t>> reads_of(n);
  const auto node_at = [&](uint64_t key) {
    auto it = std::lower_bound(s.node_keys.begin(), s.node_keys.end(), key);
    return it != s.node_keys.end() && *it == key ? static_cast<size_t>(it - s.node_keys.begin()) : n;
  };
  for (const auto& [cell, reader] : s.reads) {
    if (const size_t p = node_at(cell); p != n) reads_of[reader].insert(p);
  }
  for (const RangeDependent& r : s.ranges) {
    for (size_t p = 0; p < n; ++p) {
      if (inside(r.rect, s.node_keys[p])) reads_of[r.node].insert(p);
    }
  }
  for (const auto& [from, to] : s.extra) reads_of[to].insert(from);
  std::vector<std::vector<size_t>> dependents(n);
  std::vector<size_t> in_degree(n, 0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t p : reads_of[i]) {
      if (p == i && !self_reads_wait) continue;
      dependents[p].push_back(i);
      ++in_degree[i];
    }
  }
  std::vector<size_t> order;
  for (size_t i = 0; i < n; ++i) {
    if (in_degree[i] == 0) order.push_back(i);
  }
  std::vector<bool> placed(n, false);
  std::vector<bool> cyclic(n, false);
  const auto run = [&](size_t head) {
    for (; head < order.size(); ++head) {
      placed[order[head]] = true;
      for (size_t d : dependents[order[head]]) {
        if (!cyclic[d] && --in_degree[d] == 0) order.push_back(d);
      }
    }
  };
  run(0);
  if (unplaced != nullptr) *unplaced = n - order.size();
  if (order.size() < n) {
    std::vector<bool> left(n);
    for (size_t i = 0; i < n; ++i) left[i] = !placed[i];
    cyclic = on_cycle_of(dependents, left);
    const size_t from = order.size();
    for (size_t i = 0; i < n; ++i) {
      if (cyclic[i]) order.push_back(i);
    }
    run(from);
  }
  if (on_cycle != nullptr) *on_cycle = cyclic;
  return order;
}

std::vector<size_t> grouped_order(Sheet s, std::vector<bool>* on_cycle = nullptr, bool self_reads_wait = false) {
  CellReaders readers;
  std::vector<std::pair<uint64_t, uint32_t>> reads = s.reads;
  readers.build(reads);
  std::vector<uint32_t> source(readers.keys.size(), kNoPlanNode);
  for (size_t c = 0; c < readers.keys.size(); ++c) {
    auto it = std::lower_bound(s.node_keys.begin(), s.node_keys.end(), readers.keys[c]);
    if (it != s.node_keys.end() && *it == readers.keys[c]) source[c] = static_cast<uint32_t>(it - s.node_keys.begin());
  }
  PlanOrderInputs in{s.node_keys, &readers, source, s.extra, s.ranges};
  in.self_reads_wait = self_reads_wait;
  return order_plan_nodes(in, on_cycle);
}

// Random sheets of tall, wide and square shapes: cell reads, ranges of every kind (running sums
// down a column and along a row, windows, equal ranges read by many, ranges holding their reader,
// whole columns), some reads pointing only backwards and some anywhere, so that cycles and nodes
// behind them occur.
Sheet random_sheet(std::mt19937& rng) {
  const auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  const uint32_t rows = pick(1, 3) == 1 ? pick(1, 4) : pick(5, 70);
  const uint32_t cols = pick(1, 3) == 1 ? pick(1, 4) : pick(5, 40);
  const uint32_t density = pick(20, 100);
  Sheet s;
  for (uint32_t r = 1; r <= rows; ++r) {
    for (uint32_t c = 1; c <= cols; ++c) {
      if (pick(1, 100) <= density) s.node_keys.push_back(cell_grid::cell_key(r, c));
    }
  }
  const size_t n = s.node_keys.size();
  const bool backwards = pick(0, 1) == 1;
  std::vector<CellRect> shared;
  for (int k = 0; k < 4; ++k) {
    const uint32_t r1 = pick(1, rows), r2 = pick(1, rows), c1 = pick(1, cols), c2 = pick(1, cols);
    shared.push_back({std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)});
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t row = cell_grid::cell_key_row(s.node_keys[i]);
    const uint32_t col = cell_grid::cell_key_col(s.node_keys[i]);
    for (uint32_t k = pick(0, 2); k > 0; --k) {
      uint64_t cell = cell_grid::cell_key(pick(1, rows + 1), pick(1, cols + 1));
      if (backwards && i > 0) cell = s.node_keys[pick(0, i - 1)];
      s.reads.emplace_back(cell, i);
    }
    for (uint32_t k = pick(0, 2); k > 0; --k) {
      CellRect rect;
      switch (pick(0, 6)) {
        case 0:  // running sum down the column, above the reader or through it
          rect = {1, col, backwards ? std::max(row, 2u) - 1 : row, col};
          break;
        case 1:  // running sum along the row
          rect = {row, 1, row, backwards ? std::max(col, 2u) - 1 : col};
          break;
        case 2:  // a window
          rect = {std::max(row, 3u) - 2, col, row, std::min(col + 1, cols)};
          break;
        case 3:
          rect = shared[pick(0, 3)];
          break;
        case 4:  // a whole column
          rect = {1, pick(1, cols), rows, 0};
          rect.last_col = rect.first_col;
          break;
        case 5:  // a block of the sheet and the cells beyond it
          rect = {pick(1, rows), pick(1, cols), rows + 3, cols + 3};
          break;
        default: {
          const uint32_t r1 = pick(1, rows), r2 = pick(1, rows), c1 = pick(1, cols), c2 = pick(1, cols);
          rect = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
        }
      }
      if (backwards && inside(rect, s.node_keys[i]) && pick(0, 3) != 0) continue;
      s.ranges.push_back({rect, i});
    }
  }
  for (uint32_t k = n < 2 ? 0 : pick(0, 3); k > 0; --k) {
    const uint32_t a = pick(0, static_cast<uint32_t>(n - 1)), b = pick(0, static_cast<uint32_t>(n - 1));
    if (a != b) s.extra.emplace_back(std::min(a, b), std::max(a, b));
  }
  return s;
}

TEST(PlanOrder, RangesKeptWholeGiveTheExpandedOrder) {
  size_t cyclic = 0;
  size_t segmented = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    const Sheet s = random_sheet(rng);
    for (const bool self_reads_wait : {false, true}) {
      size_t unplaced = 0;
      std::vector<bool> expected_cycle;
      const std::vector<size_t> expected = expanded_order(s, &unplaced, self_reads_wait, &expected_cycle);
      std::vector<bool> on_cycle;
      ASSERT_EQ(grouped_order(s, &on_cycle, self_reads_wait), expected) << "seed " << seed << " " << self_reads_wait;
      // Filled only when some node lies on a cycle.
      if (on_cycle.empty()) on_cycle.assign(s.node_keys.size(), false);
      ASSERT_EQ(on_cycle, expected_cycle) << "seed " << seed << " " << self_reads_wait;
      cyclic += unplaced != 0 && unplaced != s.node_keys.size() ? 1 : 0;
    }
    segmented += s.node_keys.size() > 40 ? 1 : 0;
  }
  EXPECT_GT(cyclic, 200u);
  EXPECT_GT(segmented, 100u);
}

TEST(PlanOrder, RunningSumsAndTheirCycles) {
  // Column B: B1..B40 each reads SUM(B$1:B{r-1}); B20 reads B30 too, so B20..B30 lie on a cycle
  // (B30 sums B20..B29, which all sum B20) and come last by index, after column C, which reads
  // B1:B10 and is ready early; B31..B40 only read the cycle and follow it.
  Sheet s;
  for (uint32_t r = 1; r <= 40; ++r) s.node_keys.push_back(cell_grid::cell_key(r, 2));
  for (uint32_t r = 1; r <= 5; ++r) s.node_keys.push_back(cell_grid::cell_key(r, 3));
  std::sort(s.node_keys.begin(), s.node_keys.end());
  const auto node = [&](uint32_t row, uint32_t col) {
    return static_cast<uint32_t>(std::lower_bound(s.node_keys.begin(), s.node_keys.end(), cell_grid::cell_key(row, col)) -
                                 s.node_keys.begin());
  };
  for (uint32_t r = 2; r <= 40; ++r) s.ranges.push_back({CellRect{1, 2, r - 1, 2}, node(r, 2)});
  for (uint32_t r = 1; r <= 5; ++r) s.ranges.push_back({CellRect{1, 2, 10, 2}, node(r, 3)});
  s.reads.emplace_back(cell_grid::cell_key(30, 2), node(20, 2));
  std::vector<bool> on_cycle;
  const std::vector<size_t> order = grouped_order(s, &on_cycle);
  EXPECT_EQ(order, expanded_order(s));
  ASSERT_EQ(order.size(), s.node_keys.size());
  EXPECT_EQ(order.back(), node(40, 2));
  EXPECT_EQ(order[order.size() - 21], node(20, 2));
  ASSERT_EQ(on_cycle.size(), s.node_keys.size());
  for (uint32_t r = 1; r <= 40; ++r) EXPECT_EQ(on_cycle[node(r, 2)], r >= 20 && r <= 30) << "B" << r;
}

// The plan a full recalculation builds orders its nodes as the expanded graph of what they read:
// running sums, blocks and cells read anywhere, so that cycles occur.
TEST(PlanOrder, TheSheetPlanKeepsTheExpandedOrder) {
  size_t cyclic = 0;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    const auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    VmState s = new_vm_state();
    auto cells = active_sheet_cells_mut(s);
    ASSERT_TRUE(cells);
    for (uint32_t r = 1; r <= 40; ++r) {
      for (uint32_t c = 1; c <= 4; ++c) {
        const std::string col(1, static_cast<char>('A' + c - 1));
        const uint32_t r1 = pick(1, 45);
        const uint32_t r2 = pick(1, 45);
        switch (pick(0, 4)) {
          case 0:
            (*cells)->set_formula(r, c, fmt::format("=SUM(${}$1:{}{})", col, col, std::max(r, 2u) - 1), Value());
            break;
          case 1:
            (*cells)->set_formula(r, c, fmt::format("={}{}+1", col, pick(1, 45)), Value());
            break;
          case 2:
            (*cells)->set_formula(r, c, fmt::format("=SUM(A{}:D{})+B{}", std::min(r1, r2), std::max(r1, r2), r1), Value());
            break;
          case 3:
            (*cells)->set_value(r, c, Value::integer(r));
            break;
          default:
            break;
        }
      }
    }
    ASSERT_TRUE(vm_recalculate(s));
    const RecalcPlan& plan = *s.workbook.formula.recalc_plans.at("sheet1");
    Sheet sheet;
    for (const RecalcNode& node : plan.nodes) sheet.node_keys.push_back(cell_grid::cell_key(node.row, node.col));
    const CellReaders& readers = plan.dependents_by_cell;
    for (size_t k = 0; k < readers.keys.size(); ++k) {
      for (uint32_t i = readers.begin[k]; i < readers.begin[k + 1]; ++i) sheet.reads.emplace_back(readers.keys[k], readers.readers[i]);
    }
    sheet.ranges = plan.range_dependents;
    size_t unplaced = 0;
    EXPECT_EQ(plan.order, expanded_order(sheet, &unplaced, true)) << "seed " << seed;
    EXPECT_GT(sheet.ranges.size(), 20u);
    cyclic += unplaced != 0 ? 1 : 0;
  }
  EXPECT_GT(cyclic, 5u);
}

// The readers of each cell, from reads that fill their rectangle closely (counted out by place) or
// thinly (sorted), readers in any order and some reads repeated: each cell read lists its readers
// ascending and once.
TEST(CellReaders, EachCellListsItsReadersOnceAscending) {
  std::mt19937 rng(7);
  const auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  for (int round = 0; round < 40; ++round) {
    const bool dense = round % 2 == 0;
    const uint32_t rows = dense ? pick(20, 60) : pick(200, 5000);
    const uint32_t cols = dense ? pick(20, 60) : pick(200, 5000);
    const uint32_t first_row = pick(1, 1000);
    const uint32_t first_col = pick(1, 100);
    const size_t count = pick(600, 3000);
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    for (size_t k = 0; k < count; ++k) {
      const uint64_t cell = cell_grid::cell_key(first_row + pick(0, rows - 1), first_col + pick(0, cols - 1));
      const uint32_t reader = round % 4 < 2 ? static_cast<uint32_t>(k / 3) : pick(0, 500);
      reads.emplace_back(cell, reader);
      if (pick(0, 9) == 0) reads.emplace_back(cell, reader);
    }
    std::map<uint64_t, std::set<uint32_t>> expected;
    for (const auto& [cell, reader] : reads) expected[cell].insert(reader);
    CellReaders built;
    built.build(reads);
    ASSERT_EQ(built.keys.size(), expected.size()) << "round " << round;
    ASSERT_EQ(built.begin.size(), expected.size() + 1);
    size_t k = 0;
    for (const auto& [cell, readers] : expected) {
      EXPECT_EQ(built.keys[k], cell);
      const std::span<const uint32_t> got = built.of(cell);
      EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), std::vector<uint32_t>(readers.begin(), readers.end()))
          << "round " << round << " cell " << k;
      ++k;
    }
    EXPECT_EQ(built.readers.size(), built.readers.capacity());
  }
}

// The one cycle walk: components come out after every component they reach, cyclic when they hold
// two nodes or a node reading itself, and a node met from an earlier root is not walked again.
TEST(StrongComponents, ComponentsInCompletionOrderWithTheirCycles) {
  // 0 -> 1 -> 2 -> 0 (a circle), 2 -> 4, 3 -> 3 (itself), 5 -> 0.
  const std::vector<uint32_t> begin = {0, 1, 2, 4, 5, 5, 6};
  const std::vector<uint32_t> targets = {1, 2, 0, 4, 3, 0};
  std::vector<std::pair<std::vector<uint32_t>, bool>> seen;
  const std::vector<uint32_t> roots = {5, 3, 0, 1, 2, 4};
  for_each_strong_component(EdgeList<uint32_t>{begin, targets}, roots, [&](std::span<const uint32_t> members, bool cyclic) {
    std::vector<uint32_t> sorted(members.begin(), members.end());
    std::sort(sorted.begin(), sorted.end());
    seen.emplace_back(sorted, cyclic);
  });
  const std::vector<std::pair<std::vector<uint32_t>, bool>> expected = {
      {{4}, false}, {{0, 1, 2}, true}, {{5}, false}, {{3}, true}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace vorpane
