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

// The order of the formulas a recalculation runs every time (the volatile ones and what depends on
// them) when some of them read cells through references computed at evaluation (INDIRECT, OFFSET):
// what such a formula reads is known only once it ran. Each pass runs the members in order(), a
// member on a cycle held at 0 instead, and tells what each one read among them (set_reads). settle()
// then says whether every member ran after the members it read; if not, it orders them again by the
// fixed references and the last reads known of each member, for another pass. Members reading each
// other in a circle, through either, lie on a cycle: they are not evaluated, and keep the reads that
// put them there.
//
// The reads kept are bounded: once a member's reads are unknown (its evaluation noted more than
// kMaxComputedReadNotes rectangles) or the members read, all members together, pass
// kMaxMembersRead, the reads are dropped and the order degrades: no more reads are taken, and the
// members run again in the order reached, pass after pass, until a pass changes no member's value
// (note_changed), as a recalculation without an order by reads would. Memory stays bounded
// whatever the formulas read, and the results are those of the ordered passes.
class ComputedReadOrder {
 public:
  // Passes after which the order is taken as it is, so that reads changing with every pass end.
  static constexpr int kMaxPasses = 32;
  // The most members read kept over all members (16 MiB of notes).
  static constexpr uint64_t kMaxMembersRead = uint64_t{1} << 22;

  explicit ComputedReadOrder(uint32_t count);  // members 0 .. count-1, first in that order

  [[nodiscard]] std::span<const uint32_t> order() const { return order_; }
  [[nodiscard]] bool on_cycle(uint32_t member) const { return !cycle_.empty() && cycle_[member]; }
  // The members on a cycle, by member number.
  [[nodiscard]] std::vector<uint32_t> cycle_members() const;
  // The members `member` read in its last evaluation (any order, repeats allowed).
  void set_reads(uint32_t member, std::vector<uint32_t> read);
  // `member` read what is no longer known: the order degrades.
  void set_reads_unknown() { degrade(); }
  // Whether the order degraded: the passes then take no reads and tell note_changed instead.
  [[nodiscard]] bool degraded() const noexcept { return degraded_; }
  // In a degraded pass, a member's value changed: another pass is due.
  void note_changed() noexcept { changed_ = true; }

  // After a pass: true when it needs no other. fixed_readers(member, push) calls push(reader) for
  // every member that reads `member` through a reference written in its formula.
  template <class FixedReaders>
  bool settle(FixedReaders&& fixed_readers) {
    if (degraded_) {
      const bool settled = !changed_;
      changed_ = false;
      return settled;
    }
    if (ran_in_order()) return true;
    std::vector<std::pair<uint32_t, uint32_t>> edges;  // (read, reader)
    for (uint32_t m = 0; m < reads_.size(); ++m) {
      fixed_readers(m, [&](uint32_t reader) { edges.emplace_back(m, reader); });
      for (const uint32_t read : reads_[m]) edges.emplace_back(read, m);
    }
    reorder(edges);
    return false;
  }

 private:
  [[nodiscard]] bool ran_in_order() const;
  void reorder(std::vector<std::pair<uint32_t, uint32_t>>& edges);
  void degrade();

  std::vector<uint32_t> order_;
  std::vector<uint32_t> place_;  // member -> its place in order_
  std::vector<bool> cycle_;      // empty: none
  std::vector<std::vector<uint32_t>> reads_;
  uint64_t members_read_ = 0;  // the sizes of reads_ added up
  bool degraded_ = false;
  bool changed_ = false;  // in a degraded pass: some member's value changed
};

}  // namespace vorpane
