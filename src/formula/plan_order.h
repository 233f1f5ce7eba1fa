// The evaluation order of a sheet's recalculation plan: Kahn's method, first in first out, the
// nodes that become ready at the same step taken by node index. A node waits for every node it
// reads as a cell and every node inside a range it reads (itself excepted unless the inputs say
// otherwise). What is left lies on a cycle or behind one: the nodes on a cycle (those that reach
// themselves) come next by index -- their value is fixed, not computed -- and the order goes on
// from them as before, so that what reads a cycle follows it in dependency order.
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
  // The cell key of each node (row << 32 | column), strictly ascending within each sheet (node i
  // sits at node_keys[i]).
  std::span<const uint64_t> node_keys;
  // The single cells read: node `cell_source[k]` (or kNoPlanNode) is read by the readers of cell k
  // of `reads`. A node's own cell may appear there as a reader of itself; that read is ignored.
  const CellReaders* reads = nullptr;
  std::span<const uint32_t> cell_source;
  // Further direct edges (from, to): `to` reads `from` (spill blocks standing for their anchor).
  std::span<const std::pair<uint32_t, uint32_t>> extra_edges;
  // The ranges read, normalised, with their reader.
  std::span<const RangeDependent> ranges;
  // Several sheets: the first node of each sheet, then the node count; the nodes of a sheet are
  // contiguous and sheets follow in node order. Empty: one sheet holds every node.
  std::span<const uint32_t> sheet_begin;
  // The sheet (index into sheet_begin) of each range; empty: every range is on sheet 0.
  std::span<const uint32_t> range_sheet;
  // When set, a node that reads itself (as a cell, an extra edge or through a range holding it)
  // waits for itself and so lies on a cycle; when not, such reads are ignored.
  bool self_reads_wait = false;
};

inline constexpr uint32_t kNoPlanNode = UINT32_MAX;

// `on_cycle`, when given, is filled with one flag per node when some node lies on a cycle, and left
// empty otherwise.
std::vector<size_t> order_plan_nodes(const PlanOrderInputs& in, std::vector<bool>* on_cycle = nullptr);

}  // namespace vorpane
