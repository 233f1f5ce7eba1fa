// The evaluation order of a sheet's recalculation plan: Kahn's method, first in first out, the
// nodes that become ready at the same step taken by node index, nodes on or behind a cycle last by
// index. A node waits for every node it reads as a cell and every node inside a range it reads
// (itself excepted).
//
// A range is not expanded into one edge per node inside it (running sums SUM($B$1:B{r}) would
// need n^2/2 of them). The nodes are laid out by rows and by columns; a range is a few intervals of
// one layout (its rows or its columns, whichever are fewer), and each interval is covered by the
// nodes of a segment tree over that layout, made on first use. Such a helper node completes when
// its two halves have, and a range when its pieces have, so a reader becomes ready at the very step
// at which the last node it reads is taken: the order is the one the expanded graph gives.
#pragma once

#include "workbook/formula_records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vorpane {

struct PlanOrderInputs {
  // The cell key of each node, strictly ascending (node i sits at node_keys[i]).
  std::span<const uint64_t> node_keys;
  // The single cells read: node `cell_source[k]` (or kNoPlanNode) is read by the readers of cell k
  // of `reads`. A node's own cell may appear there as a reader of itself; that read is ignored.
  const CellReaders* reads = nullptr;
  std::span<const uint32_t> cell_source;
  // Further direct edges (from, to): `to` reads `from` (spill blocks standing for their anchor).
  std::span<const std::pair<uint32_t, uint32_t>> extra_edges;
  // The ranges read, normalised, with their reader.
  std::span<const RangeDependent> ranges;
};

inline constexpr uint32_t kNoPlanNode = UINT32_MAX;

std::vector<size_t> order_plan_nodes(const PlanOrderInputs& in);

}  // namespace vorpane
