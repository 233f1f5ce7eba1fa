// The rectangles that contain a cell, found without looking at the others: a static index over a
// caller's list of rectangles (by position in the list), built once and then queried point by
// point.
//
// Equal rectangles share one entry. A rectangle at most kNarrowCols columns wide is entered once
// per column, as an interval of (column, row) keys packed into 64 bits; wider ones go into a
// second tree keyed by row alone and have their columns checked. Each tree is a centred interval tree: a query walks one root-to-leaf
// path and at each node reads only the intervals it reports (plus one that stops the scan), so it
// costs about log(n) plus the rectangles found. Memory is linear in the entries.
#pragma once

#include "types/address.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace vorpane {

class RectStabIndex {
 public:
  static constexpr uint32_t kNarrowCols = 4;

  // Builds the index over rect_of(i) for i in [0, n), replacing what it held. Rectangles with
  // first > last on an axis contain no cell and are left out. Equal rectangles (a table that many
  // formulas read) are indexed once, as a group.
  template <class RectOf>
  void build(size_t n, RectOf&& rect_of) {
    std::vector<uint32_t> items;
    items.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      const CellRect& r = rect_of(i);
      if (r.first_row <= r.last_row && r.first_col <= r.last_col) items.push_back(i);
    }
    const auto key = [&](uint32_t i) {
      const CellRect& r = rect_of(i);
      return std::tuple(r.first_col, r.first_row, r.last_col, r.last_row);
    };
    std::stable_sort(items.begin(), items.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    std::vector<uint32_t> group_begin;
    Tree narrow;
    Tree wide;
    for (uint32_t k = 0; k < items.size(); ++k) {
      if (k != 0 && key(items[k]) == key(items[k - 1])) continue;
      const auto group = static_cast<uint32_t>(group_begin.size());
      group_begin.push_back(k);
      const CellRect& r = rect_of(items[k]);
      if (uint64_t{r.last_col} - r.first_col < kNarrowCols) {
        for (uint64_t c = r.first_col; c <= r.last_col; ++c) {
          narrow.entries.push_back({(c << 32) | r.first_row, (c << 32) | r.last_row, group});
        }
      } else {
        wide.entries.push_back({r.first_row, r.last_row, group});
      }
    }
    group_begin.push_back(static_cast<uint32_t>(items.size()));
    narrow.build();
    wide.build();
    items_ = std::move(items);
    group_begin_ = std::move(group_begin);
    narrow_ = std::move(narrow);
    wide_ = std::move(wide);
    count_ = n;
  }
  // The n of the last build (0 before any).
  [[nodiscard]] size_t count() const { return count_; }

  // Calls f(i) once for every rectangle i that contains (row, col), bounds inclusive, in no
  // particular order; rect_of must give the rectangles of the build.
  template <class RectOf, class F>
  void visit_containing(uint32_t row, uint32_t col, RectOf&& rect_of, F&& f) const {
    const auto each_of = [&](uint32_t group) {
      for (uint32_t k = group_begin_[group]; k < group_begin_[group + 1]; ++k) f(items_[k]);
    };
    narrow_.stab((uint64_t{col} << 32) | row, each_of);
    wide_.stab(row, [&](uint32_t group) {
      const CellRect& r = rect_of(items_[group_begin_[group]]);
      if (col >= r.first_col && col <= r.last_col) each_of(group);
    });
  }

  // The bytes held, for memory figures.
  [[nodiscard]] size_t bytes() const {
    return (items_.capacity() + group_begin_.capacity()) * sizeof(uint32_t) + narrow_.bytes() + wide_.bytes();
  }

 private:
  struct Entry {
    uint64_t lo;
    uint64_t hi;
    uint32_t item;  // a group of equal rectangles
  };

  // A centred interval tree over closed intervals [lo, hi].
  struct Tree {
    struct Node {
      uint64_t center;
      uint32_t begin;  // the node's entries: [begin, end) of `entries` (lo ascending) and of
      uint32_t end;    // `by_hi` (positions in `entries`, hi descending)
      uint32_t left;   // child node, or kNoNode
      uint32_t right;
    };
    static constexpr uint32_t kNoNode = UINT32_MAX;

    std::vector<Entry> entries;
    std::vector<uint32_t> by_hi;
    std::vector<Node> nodes;

    void build() {
      if (entries.empty()) return;
      std::vector<Entry> all = std::move(entries);
      entries = std::vector<Entry>();
      entries.reserve(all.size());
      by_hi.reserve(all.size());
      std::vector<uint64_t> points;
      build_node(all, points);
      nodes.shrink_to_fit();
    }

    // Builds the subtree of `set` (consumed), appending its entries; returns the node's id.
    uint32_t build_node(std::vector<Entry>& set, std::vector<uint64_t>& points) {
      // The median endpoint: each side keeps at most half of the endpoints, so the depth is
      // logarithmic.
      points.clear();
      for (const Entry& e : set) {
        points.push_back(e.lo);
        points.push_back(e.hi);
      }
      auto mid = points.begin() + static_cast<ptrdiff_t>(points.size() / 2);
      std::nth_element(points.begin(), mid, points.end());
      const uint64_t center = *mid;
      std::vector<Entry> left;
      std::vector<Entry> right;
      const auto begin = static_cast<uint32_t>(entries.size());
      for (const Entry& e : set) {
        if (e.hi < center) {
          left.push_back(e);
        } else if (e.lo > center) {
          right.push_back(e);
        } else {
          entries.push_back(e);
        }
      }
      set = std::vector<Entry>();
      const auto end = static_cast<uint32_t>(entries.size());
      std::sort(entries.begin() + begin, entries.end(), [](const Entry& a, const Entry& b) { return a.lo < b.lo; });
      for (uint32_t k = begin; k < end; ++k) by_hi.push_back(k);
      std::sort(by_hi.begin() + begin, by_hi.end(), [&](uint32_t a, uint32_t b) { return entries[a].hi > entries[b].hi; });
      const auto id = static_cast<uint32_t>(nodes.size());
      nodes.push_back(Node{center, begin, end, kNoNode, kNoNode});
      if (!left.empty()) {
        const uint32_t child = build_node(left, points);
        nodes[id].left = child;
      }
      if (!right.empty()) {
        const uint32_t child = build_node(right, points);
        nodes[id].right = child;
      }
      return id;
    }

    template <class F>
    void stab(uint64_t x, F&& f) const {
      uint32_t id = nodes.empty() ? kNoNode : 0;
      while (id != kNoNode) {
        const Node& n = nodes[id];
        if (x < n.center) {
          for (uint32_t k = n.begin; k < n.end && entries[k].lo <= x; ++k) f(entries[k].item);
          id = n.left;
        } else if (x > n.center) {
          for (uint32_t k = n.begin; k < n.end && entries[by_hi[k]].hi >= x; ++k) f(entries[by_hi[k]].item);
          id = n.right;
        } else {
          for (uint32_t k = n.begin; k < n.end; ++k) f(entries[k].item);
          return;
        }
      }
    }

    [[nodiscard]] size_t bytes() const {
      return entries.capacity() * sizeof(Entry) + by_hi.capacity() * sizeof(uint32_t) + nodes.capacity() * sizeof(Node);
    }
  };

  std::vector<uint32_t> items_;        // the rectangles' positions, equal rectangles together
  std::vector<uint32_t> group_begin_;  // group g: items_[group_begin_[g] .. group_begin_[g + 1])
  Tree narrow_;
  Tree wide_;
  size_t count_ = 0;
};

}  // namespace vorpane
