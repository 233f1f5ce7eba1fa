// Copies of sheet columns for scans that read the same long column again and again (a thousand
// lookups into one key column, conditional sums over the same ranges, repeated totals): the
// column's values one after another, 16 bytes a cell, where the 32x32 blocks hold a column's
// cells a cache line apart.
//
// The copies are kept per thread (at most kColumnCacheMaxCells values), keyed by the sheet and the
// column, and are never trusted: before any value is handed out, the 32 rows of each block it lies
// in are checked against the sheet. A sheet whose version is the one seen at the last check holds
// the same cells (versions are content stamps); otherwise the block's own stamp decides, and a
// block that changed is copied again. So an edit through any path (single writes, rows, erasures,
// clears, structural edits, undo, loads) is seen, and an edit elsewhere on the sheet costs one
// stamp comparison per 32 rows, not a new copy.
//
// A column is copied the second time a scan asks for it, and only when most of its blocks are
// stored: a single scan reads the blocks where they lie, and a sparse column is not worth 16 bytes
// a row. A block holding an array or a record value is not copied (those payloads are charged to
// the array meter of the run that made them); the rows of such a block are read where they lie.
#pragma once

#include "types/value.h"
#include "workbook/sheet_cells.h"

#include <cstdint>
#include <utility>

namespace vorpane {

inline constexpr uint32_t kColumnCacheMinRows = 256;        // shorter ranges are read where they lie
inline constexpr uint64_t kColumnCacheMaxCells = 1u << 21;  // values kept per thread

namespace column_cache_detail {
struct Entry;
}

// One scan's hold on the copy of rows [first_row, last_row] of a column: the copy stays in place
// (it is neither moved nor evicted) while the hold lives. The sheet must not change meanwhile.
class ColumnCopy {
 public:
  ColumnCopy() = default;
  // An inactive hold when the rows are not kept: too few, first sight of them, a sparse column,
  // no room or no memory.
  ColumnCopy(const SheetCells& cells, uint32_t col, uint32_t first_row, uint32_t last_row);
  ColumnCopy(const ColumnCopy&) = delete;
  ColumnCopy& operator=(const ColumnCopy&) = delete;
  ColumnCopy(ColumnCopy&& other) noexcept { *this = std::move(other); }
  ColumnCopy& operator=(ColumnCopy&& other) noexcept;
  ~ColumnCopy() { release(); }

  [[nodiscard]] bool active() const { return entry_ != nullptr; }
  // The values of rows [row, row + n) (inside the held rows; absent cells Empty), checked against
  // the sheet first; nullptr when a block among them is one the copy does not keep.
  [[nodiscard]] const Value* rows(uint32_t row, uint32_t n) {
    const uint32_t first_band = (row - 1) >> cell_grid::kShift;
    const uint32_t last_band = (row + n - 2) >> cell_grid::kShift;
    if ((first_band < checked_from_ || last_band >= checked_to_) && !check(first_band, last_band)) return nullptr;
    return base_ + (row - 1 - (first_band_ << cell_grid::kShift));
  }

 private:
  // Checks bands [first, last] against the sheet, copying again what changed; false when one of
  // them is not kept.
  bool check(uint32_t first, uint32_t last);
  void release() noexcept;

  const SheetCells* cells_ = nullptr;
  column_cache_detail::Entry* entry_ = nullptr;
  const Value* base_ = nullptr;  // the copy of the first row of band first_band_
  uint32_t first_band_ = 0;
  uint32_t checked_from_ = 0;  // bands [checked_from_, checked_to_) are checked (sheet band numbers)
  uint32_t checked_to_ = 0;
  SheetCells::BlockHint hint_;
};

// Drops every copy of the calling thread that no hold uses (tests; releasing memory).
void column_cache_clear();
// Values the calling thread keeps in copies.
uint64_t column_cache_cells();

}  // namespace vorpane
