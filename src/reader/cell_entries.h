// Per-cell results of a part parser: (row, column) -> T, gathered in document order and sorted once
// at the end, instead of a hash-map insert per cell. Worksheets are written row by row, so the sort
// is usually a single pass that finds the entries already in order.
//
// Keys and values are kept in two parallel lists, so the values of a run of cells along a row lie
// next to each other and move into the sheet in one piece.
#pragma once

#include "types/memory_advice.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <span>
#include <vector>

namespace vorpane {

// The packed key of a cell: row in the high half, column in the low half (the workbook model's
// cell key), so that key order is row-major order.
inline uint64_t parsed_cell_key(uint32_t row, uint32_t col) { return (uint64_t{row} << 32) | col; }
inline uint32_t parsed_cell_row(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
inline uint32_t parsed_cell_col(uint64_t key) { return static_cast<uint32_t>(key); }

template <class T>
class CellEntries {
 public:
  void put(uint32_t row, uint32_t col, T value) {
    const uint64_t key = parsed_cell_key(row, col);
    // Noted as they come, so that finish() need not read all the keys again to learn it.
    in_order_ = in_order_ && (keys_.empty() || keys_.back() < key);
    keys_.push_back(key);
    values_.push_back(std::move(value));
  }
  // Empty, keeping the storage for the next use.
  void clear() {
    keys_.clear();
    values_.clear();
    in_order_ = true;
  }
  void reserve(size_t n) {
    keys_.reserve(n);
    values_.reserve(n);
  }

  // The entries of `later` put after these, as if put here one by one in their order; `later` is left
  // empty.
  void append(CellEntries&& later) {
    if (later.keys_.empty()) return;
    if (keys_.empty()) {
      *this = std::move(later);
      later.clear();
      return;
    }
    in_order_ = in_order_ && later.in_order_ && keys_.back() < later.keys_.front();
    keys_.insert(keys_.end(), later.keys_.begin(), later.keys_.end());
    values_.insert(values_.end(), std::make_move_iterator(later.values_.begin()),
                   std::make_move_iterator(later.values_.end()));
    later.clear();
  }

  // Sorts by (row, column); of several entries put at one position the last one stays.
  void finish() {
    if (in_order_) return;
    std::vector<size_t> order(keys_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys_[a] < keys_[b]; });
    Keys keys;
    Values values;
    keys.reserve(order.size());
    values.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      if (i + 1 < order.size() && keys_[order[i + 1]] == keys_[order[i]]) continue;
      keys.push_back(keys_[order[i]]);
      values.push_back(std::move(values_[order[i]]));
    }
    keys_ = std::move(keys);
    values_ = std::move(values);
    in_order_ = true;
  }

  // After finish(): the entry at (row, column), or nullptr.
  [[nodiscard]] const T* find(uint32_t row, uint32_t col) const {
    const uint64_t key = parsed_cell_key(row, col);
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    return it != keys_.end() && *it == key ? &values_[static_cast<size_t>(it - keys_.begin())] : nullptr;
  }

  [[nodiscard]] size_t size() const { return keys_.size(); }
  [[nodiscard]] bool empty() const { return keys_.empty(); }
  [[nodiscard]] uint64_t key(size_t i) const { return keys_[i]; }
  [[nodiscard]] const T& value(size_t i) const { return values_[i]; }
  [[nodiscard]] std::span<T> values() { return values_; }
  [[nodiscard]] std::span<const uint64_t> keys() const { return keys_; }

 private:
  // On whole large pages once they grow large: a large sheet's lists are among the largest buffers a
  // load writes, and the first load in a process pays for every page of them.
  using Keys = std::vector<uint64_t, LargePageAllocator<uint64_t>>;
  using Values = std::vector<T, LargePageAllocator<T>>;
  Keys keys_;
  Values values_;
  bool in_order_ = true;  // keys strictly increasing
};

}  // namespace vorpane
