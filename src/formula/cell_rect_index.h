// A sorted index of cells (row, column) with a payload each, answering "which cells lie in this
// rectangle" without looking at the cells outside it: the scan jumps from row to row by binary
// search, so a query costs about (rows of the rectangle that hold indexed cells) x log(n) plus the
// cells found.
#pragma once

#include "types/address.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vorpane {

template <class Payload>
class CellRectIndex {
 public:
  void reserve(size_t n) { entries_.reserve(n); }
  void add(uint32_t row, uint32_t col, Payload payload) { entries_.push_back({pack(row, col), std::move(payload)}); }
  // Sorts the entries; call once after the last add and before the first query.
  void finish() {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  }
  [[nodiscard]] size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // Calls f(row, col, const Payload&) for every entry inside the rectangle (bounds inclusive),
  // rows ascending and columns ascending within a row; stops early when f returns false.
  template <class F>
  void visit_in_rect(const CellRect& r, F&& f) const {
    if (r.first_row > r.last_row || r.first_col > r.last_col) return;
    auto it = lower(entries_.begin(), pack(r.first_row, r.first_col));
    while (it != entries_.end()) {
      const uint32_t row = static_cast<uint32_t>(it->key >> 32);
      const uint32_t col = static_cast<uint32_t>(it->key);
      if (row > r.last_row) return;
      if (col < r.first_col) {
        it = lower(it, pack(row, r.first_col));
        continue;
      }
      if (col > r.last_col) {
        if (row == std::numeric_limits<uint32_t>::max()) return;
        it = lower(it, pack(row + 1, r.first_col));
        continue;
      }
      if (!f(row, col, it->payload)) return;
      ++it;
    }
  }

  // The number of entries inside the rectangle: two binary searches per row holding entries.
  [[nodiscard]] size_t count_in_rect(const CellRect& r) const {
    if (r.first_row > r.last_row || r.first_col > r.last_col) return 0;
    size_t count = 0;
    auto it = lower(entries_.begin(), pack(r.first_row, 0));
    while (it != entries_.end()) {
      const uint32_t row = static_cast<uint32_t>(it->key >> 32);
      if (row > r.last_row) break;
      const auto a = lower(it, pack(row, r.first_col));
      const auto b = std::upper_bound(a, entries_.cend(), pack(row, r.last_col),
                                      [](uint64_t k, const Entry& e) { return k < e.key; });
      count += static_cast<size_t>(b - a);
      if (row == std::numeric_limits<uint32_t>::max()) break;
      it = lower(b, pack(row + 1, 0));
    }
    return count;
  }

  // Whether some entry lies inside the rectangle.
  [[nodiscard]] bool any_in_rect(const CellRect& r) const {
    bool found = false;
    visit_in_rect(r, [&](uint32_t, uint32_t, const Payload&) {
      found = true;
      return false;
    });
    return found;
  }

 private:
  struct Entry {
    uint64_t key;
    Payload payload;
  };
  static uint64_t pack(uint32_t row, uint32_t col) { return (uint64_t{row} << 32) | col; }
  typename std::vector<Entry>::const_iterator lower(typename std::vector<Entry>::const_iterator from,
                                                   uint64_t key) const {
    return std::lower_bound(from, entries_.cend(), key, [](const Entry& e, uint64_t k) { return e.key < k; });
  }

  std::vector<Entry> entries_;
};

// The same cells indexed by rows and by columns: a rectangle is scanned along its shorter side, so
// a tall narrow range (a column of a table) costs searches in proportion to its width, not to its
// height. Visits come rows first or columns first, whichever side was scanned.
template <class Payload>
class CellRectIndexBothWays {
 public:
  void reserve(size_t n) {
    by_row_.reserve(n);
    by_col_.reserve(n);
  }
  void add(uint32_t row, uint32_t col, const Payload& payload) {
    by_row_.add(row, col, payload);
    by_col_.add(col, row, payload);
  }
  void finish() {
    by_row_.finish();
    by_col_.finish();
  }

  // Calls f(row, col, const Payload&) for every entry inside the rectangle (bounds inclusive);
  // stops early when f returns false.
  template <class F>
  void visit_in_rect(const CellRect& r, F&& f) const {
    if (r.first_row > r.last_row || r.first_col > r.last_col) return;
    if (uint64_t{r.last_col} - r.first_col < uint64_t{r.last_row} - r.first_row) {
      by_col_.visit_in_rect(CellRect{r.first_col, r.first_row, r.last_col, r.last_row},
                            [&](uint32_t col, uint32_t row, const Payload& p) { return f(row, col, p); });
      return;
    }
    by_row_.visit_in_rect(r, f);
  }
  [[nodiscard]] size_t count_in_rect(const CellRect& r) const {
    if (r.first_row > r.last_row || r.first_col > r.last_col) return 0;
    if (uint64_t{r.last_col} - r.first_col < uint64_t{r.last_row} - r.first_row) {
      return by_col_.count_in_rect(CellRect{r.first_col, r.first_row, r.last_col, r.last_row});
    }
    return by_row_.count_in_rect(r);
  }

 private:
  CellRectIndex<Payload> by_row_;
  CellRectIndex<Payload> by_col_;  // rows and columns swapped
};

}  // namespace vorpane
