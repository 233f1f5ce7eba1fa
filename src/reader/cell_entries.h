// Per-cell results of a part parser: (row, column) -> T, gathered in document order and sorted once
// at the end, instead of a hash-map insert per cell. Worksheets are written row by row, so the sort
// is usually a single pass that finds the entries already in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorpane {

// The packed key of a cell: row in the high half, column in the low half (the workbook model's
// cell key), so that key order is row-major order.
inline uint64_t parsed_cell_key(uint32_t row, uint32_t col) { return (uint64_t{row} << 32) | col; }
inline uint32_t parsed_cell_row(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
inline uint32_t parsed_cell_col(uint64_t key) { return static_cast<uint32_t>(key); }

template <class T>
struct CellEntry {
  uint64_t key = 0;
  T value{};
};

template <class T>
class CellEntries {
 public:
  void put(uint32_t row, uint32_t col, T value) { entries_.push_back(CellEntry<T>{parsed_cell_key(row, col), std::move(value)}); }

  // Sorts by (row, column); of several entries put at one position the last one stays.
  void finish() {
    bool ordered = true;
    for (size_t i = 1; i < entries_.size(); ++i) {
      if (entries_[i - 1].key >= entries_[i].key) {
        ordered = false;
        break;
      }
    }
    if (ordered) return;
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const CellEntry<T>& a, const CellEntry<T>& b) { return a.key < b.key; });
    size_t out = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i + 1 < entries_.size() && entries_[i + 1].key == entries_[i].key) continue;
      if (out != i) entries_[out] = std::move(entries_[i]);
      ++out;
    }
    entries_.resize(out);
  }

  // After finish(): the entry at (row, column), or nullptr.
  [[nodiscard]] const T* find(uint32_t row, uint32_t col) const {
    const uint64_t key = parsed_cell_key(row, col);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const CellEntry<T>& e, uint64_t k) { return e.key < k; });
    return it != entries_.end() && it->key == key ? &it->value : nullptr;
  }

  [[nodiscard]] size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }
  [[nodiscard]] std::vector<CellEntry<T>>& entries() { return entries_; }
  [[nodiscard]] const std::vector<CellEntry<T>>& entries() const { return entries_; }

 private:
  std::vector<CellEntry<T>> entries_;
};

}  // namespace vorpane
