// The small loops that several readers of cells share: walks over a sheet's rectangle in row-major
// order (its stored cells only, or every position), the values of a rectangle as a list, and a
// list of row or column intervals clipped to a window.
//
// Every walk charges the cells it passes to the thread's work meter and stops (returns false, as
// when f stops it) once the meter says the work must stop: the caller that sees a stopped walk finds
// the reason in work_stopped().
//
// The walks go block by block: a row of 32x32 blocks at a time, each block read row by row from
// its bitmap, values by reference (no copy, no allocation per cell), rows without a stored block
// skipped whole. So a walk over the stored cells costs what the rectangle stores, not its size.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "types/value.h"
#include "types/work_meter.h"
#include "workbook/column_cache.h"
#include "workbook/sheet_cells.h"
#include "workbook/workbook_state.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorpane {

namespace cell_walk_detail {

// The bits of block-local columns lo..hi (0..31, lo <= hi).
inline uint32_t column_mask(uint32_t lo, uint32_t hi) {
  const uint32_t upto = hi == 31 ? ~0u : (1u << (hi + 1)) - 1u;
  return upto & ~((1u << lo) - 1u);
}

// The block-local rows (or columns) of block b that lie in [first, last] (1-based, first <= last).
inline std::pair<uint32_t, uint32_t> local_span(uint32_t b, uint32_t first, uint32_t last) {
  const uint64_t base = uint64_t{b} << cell_grid::kShift;  // 0-based first line of the block
  const uint64_t lo = std::max<uint64_t>(first - 1u, base) - base;
  const uint64_t hi = std::min<uint64_t>(last - 1u, base + cell_grid::kSide - 1) - base;
  return {static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
}

// One block of a band being read row by row: its next value slot, and its columns inside the
// rectangle.
struct Cursor {
  const cell_store::CellBlock* block;
  size_t next;        // sparse blocks: the slot of the next stored position in row-major order
  uint32_t c0, c1;    // block-local columns inside the rectangle
  uint32_t col_base;  // the sheet column of block-local column 0
};

inline void open_cursors(std::span<const SheetCells::BandBlock> band, const CellRect& rect, uint32_t first_local_row,
                         std::vector<Cursor>& out) {
  out.clear();
  for (const SheetCells::BandBlock& b : band) {
    const auto [c0, c1] = local_span(b.block_col, rect.first_col, rect.last_col);
    out.push_back({b.block, b.block->row_start(first_local_row), c0, c1, (b.block_col << cell_grid::kShift) + 1u});
  }
}

// Calls f(r, c) for every position of the rectangle, one map lookup per cell: the path of
// rectangles touching row or column 0, which lie outside the block order. Such a rectangle may be
// billions of positions wide, so the meter is asked every few thousand positions, not once a row.
template <class F>
bool each_position_slowly(const CellRect& rect, F&& f) {
  constexpr uint64_t kStride = 4096;
  for (uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
    for (uint64_t from = rect.first_col; from <= rect.last_col; from += kStride) {
      const uint64_t to = std::min<uint64_t>(rect.last_col, from + kStride - 1);
      if (work_must_stop((to - from + 1) * kWorkUnitsPerCell)) return false;
      for (uint64_t col = from; col <= to; ++col) {
        if (!f(static_cast<uint32_t>(row), static_cast<uint32_t>(col))) return false;
      }
    }
  }
  return true;
}

// Calls f(r, c, v) for the stored cells of a rectangle touching row or column 0 in row-major order:
// they are gathered from the stored blocks and sorted, so the walk costs what the sheet stores, not
// the rectangle's size.
template <class F>
bool each_stored_cell_sorted(const SheetCells& cells, const CellRect& rect, F&& f) {
  struct Stored {
    uint32_t row, col;
    const Value* value;
  };
  std::vector<Stored> stored;
  cells.for_each_in_rect(rect, [&](uint32_t r, uint32_t c, const Value& v, const std::string_view*) {
    stored.push_back({r, c, &v});
  });
  if (work_must_stop(uint64_t{cells.size()} * kWorkUnitsPerCell)) return false;  // every stored cell looked at
  std::sort(stored.begin(), stored.end(),
            [](const Stored& a, const Stored& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  for (const Stored& s : stored) {
    if (!f(s.row, s.col, *s.value)) return false;
  }
  return true;
}

// f(row, col, v), true when f returns nothing.
template <class F, class V>
bool call(F& f, uint32_t row, uint32_t col, V&& v) {
  if constexpr (std::is_void_v<decltype(f(row, col, v))>) {
    f(row, col, v);
    return true;
  } else {
    return f(row, col, v);
  }
}

}  // namespace cell_walk_detail

// f(row, col, const Value&) for every stored cell inside the rectangle (Empty-valued stored cells
// included), rows ascending and, within a row, columns ascending. f may return false to stop;
// returns whether the walk went through.
template <class F>
bool for_each_stored_row_major(const SheetCells& cells, const CellRect& rect, F&& f) {
  namespace d = cell_walk_detail;
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col || cells.empty()) return true;
  if (rect.first_row == 0 || rect.first_col == 0) {
    return d::each_stored_cell_sorted(cells, rect, [&](uint32_t r, uint32_t c, const Value& v) {
      return d::call(f, r, c, v);
    });
  }
  std::vector<cell_walk_detail::Cursor> cursors;
  return cells.for_each_band_in_rect(rect, [&](uint32_t br, std::span<const SheetCells::BandBlock> band) {
    const auto [r0, r1] = d::local_span(br, rect.first_row, rect.last_row);
    const uint32_t row_base = (br << cell_grid::kShift) + 1u;
    d::open_cursors(band, rect, r0, cursors);
    if (cursors.size() == 1) {
      // One block: the rows of the band in a tight loop, the work charged once for them.
      d::Cursor& k = cursors[0];
      const uint32_t mask = d::column_mask(k.c0, k.c1);
      if (work_must_stop(uint64_t{r1 - r0 + 1} * (k.c1 - k.c0 + 2) * kWorkUnitsPerCell)) return false;
      const cell_store::CellBlock& block = *k.block;
      if (block.dense()) {
        for (uint32_t r = r0;; ++r) {
          const size_t first = size_t{r} << cell_grid::kShift;
          for (uint32_t m = block.row_bits(r) & mask; m != 0; m &= m - 1) {
            const auto c = static_cast<uint32_t>(std::countr_zero(m));
            if (!d::call(f, row_base + r, k.col_base + c, block.slot(first + c))) return false;
          }
          if (r == r1) break;
        }
        return true;
      }
      const uint32_t before = (1u << k.c0) - 1u;
      size_t next = k.next;
      for (uint32_t r = r0;; ++r) {
        const uint32_t bits = block.row_bits(r);
        size_t at = next + static_cast<size_t>(std::popcount(bits & before));
        next += static_cast<size_t>(std::popcount(bits));
        for (uint32_t m = bits & mask; m != 0; m &= m - 1) {
          const auto c = static_cast<uint32_t>(std::countr_zero(m));
          if (!d::call(f, row_base + r, k.col_base + c, block.slot(at++))) return false;
        }
        if (r == r1) break;
      }
      return true;
    }
    for (uint32_t r = r0;; ++r) {
      for (d::Cursor& k : cursors) {
        const uint32_t bits = k.block->row_bits(r);
        const uint32_t mask = d::column_mask(k.c0, k.c1);
        if (work_must_stop((static_cast<uint64_t>(std::popcount(bits & mask)) + 1) * kWorkUnitsPerCell)) return false;
        if (k.block->dense()) {
          const size_t first = size_t{r} << cell_grid::kShift;
          for (uint32_t m = bits & mask; m != 0; m &= m - 1) {
            const auto c = static_cast<uint32_t>(std::countr_zero(m));
            if (!d::call(f, row_base + r, k.col_base + c, k.block->slot(first + c))) return false;
          }
          continue;
        }
        // Sparse: the row's stored positions take consecutive slots from k.next.
        size_t at = k.next + static_cast<size_t>(std::popcount(bits & ((1u << k.c0) - 1u)));
        k.next += static_cast<size_t>(std::popcount(bits));
        for (uint32_t m = bits & mask; m != 0; m &= m - 1) {
          const auto c = static_cast<uint32_t>(std::countr_zero(m));
          if (!d::call(f, row_base + r, k.col_base + c, k.block->slot(at++))) return false;
        }
      }
      if (r == r1) break;
    }
    return true;
  });
}

// f(row, col, const Value* or nullptr) for every position of the rectangle in row-major order,
// nullptr where no cell is stored. The positions of absent blocks cost only the call. f may return
// false to stop; returns whether the walk went through.
template <class F>
bool for_each_position_row_major(const SheetCells& cells, const CellRect& rect, F&& f) {
  namespace d = cell_walk_detail;
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return true;
  if (rect.first_row == 0 || rect.first_col == 0) {
    return d::each_position_slowly(rect, [&](uint32_t r, uint32_t c) { return d::call(f, r, c, cells.find_value(r, c)); });
  }
  // Absent positions: columns [from, to] of one row.
  const auto absent = [&](uint32_t row, uint64_t from, uint64_t to) {
    // A run can be billions of positions past the grid: the meter is asked every few thousand.
    for (uint64_t start = from; start <= to; start += 4096) {
      const uint64_t end = std::min<uint64_t>(to, start + 4095);
      if (work_must_stop((end - start + 1) * kWorkUnitsPerCell)) return false;
      for (uint64_t c = start; c <= end; ++c) {
        if (!d::call(f, row, static_cast<uint32_t>(c), nullptr)) return false;
      }
    }
    return true;
  };
  // Whole rows [from, to] without a stored cell.
  const auto absent_rows = [&](uint64_t from, uint64_t to) {
    for (uint64_t r = from; r <= to; ++r) {
      if (!absent(static_cast<uint32_t>(r), rect.first_col, rect.last_col)) return false;
    }
    return true;
  };
  uint64_t next_row = rect.first_row;
  std::vector<cell_walk_detail::Cursor> cursors;
  const bool through = cells.for_each_band_in_rect(rect, [&](uint32_t br, std::span<const SheetCells::BandBlock> band) {
    const auto [r0, r1] = d::local_span(br, rect.first_row, rect.last_row);
    const uint32_t row_base = (br << cell_grid::kShift) + 1u;
    if (!absent_rows(next_row, uint64_t{row_base} + r0 - 1)) return false;
    d::open_cursors(band, rect, r0, cursors);
    for (uint32_t r = r0;; ++r) {
      const uint32_t row = row_base + r;
      uint64_t col = rect.first_col;
      for (d::Cursor& k : cursors) {
        if (!absent(row, col, uint64_t{k.col_base} + k.c0 - 1)) return false;
        const uint32_t bits = k.block->row_bits(r);
        if (work_must_stop(uint64_t{k.c1 - k.c0 + 1} * kWorkUnitsPerCell)) return false;
        if (k.block->dense()) {
          const size_t first = size_t{r} << cell_grid::kShift;
          for (uint32_t c = k.c0;; ++c) {
            const Value* v = ((bits >> c) & 1u) != 0 ? &k.block->slot(first + c) : nullptr;
            if (!d::call(f, row, k.col_base + c, v)) return false;
            if (c == k.c1) break;
          }
        } else {
          // Sparse: the row's stored positions take consecutive slots from k.next.
          size_t at = k.next + static_cast<size_t>(std::popcount(bits & ((1u << k.c0) - 1u)));
          k.next += static_cast<size_t>(std::popcount(bits));
          for (uint32_t c = k.c0;; ++c) {
            const Value* v = ((bits >> c) & 1u) != 0 ? &k.block->slot(at++) : nullptr;
            if (!d::call(f, row, k.col_base + c, v)) return false;
            if (c == k.c1) break;
          }
        }
        col = uint64_t{k.col_base} + k.c1 + 1;
      }
      if (!absent(row, col, rect.last_col)) return false;
      if (r == r1) break;
    }
    next_row = uint64_t{row_base} + r1 + 1;
    return true;
  });
  return through && absent_rows(next_row, rect.last_row);
}

// What a cursor hands out for a position where no cell is stored.
inline const Value kAbsentCellValue;

// Reads a rectangle's positions in row-major order a window at a time, as pointers: the stored
// value, or kAbsentCellValue where no cell is stored. Made for scans that test a window of cells in
// a tight loop, or walk several rectangles of one shape side by side: one directory lookup per
// block and row of blocks, a running slot number instead of a rank per cell, nothing allocated per
// cell (one list of the rectangle's block columns per cursor). It charges nothing to the work
// meter: its caller does, per window.
//
// A long single column is read from the thread's copy of it (ColumnCopy) once the column has been
// asked for before, as one run of values; the pointers handed out then point into the copy, and
// stay valid while the cursor lives.
class RectCursor {
 public:
  // `cells` null reads every position as absent (a missing sheet).
  RectCursor(const SheetCells* cells, const CellRect& rect);

  [[nodiscard]] uint64_t remaining() const { return remaining_; }
  // The next n positions (n <= remaining(), at most 64) as one run of values, absent cells Empty,
  // when the column copy can give them; nullptr (and nothing read) otherwise.
  [[nodiscard]] const Value* read_run(size_t n) {
    if (!copy_.active()) return nullptr;
    const Value* run = copy_.rows(static_cast<uint32_t>(row_), static_cast<uint32_t>(n));
    if (run != nullptr) {
      remaining_ -= n;
      row_ += n;
      band_ = ~uint64_t{0};  // a later read() loads its row of blocks afresh
    }
    return run;
  }
  // out[0..n) = the next n positions; n <= remaining().
  void read(const Value** out, size_t n);
  // Moves past the next n positions (n <= remaining()) without reading them.
  void skip(size_t n);

 private:
  // One block column of the rectangle inside the loaded row of blocks.
  struct Part {
    const cell_store::CellBlock* block;  // nullptr when none is stored
    size_t next;                         // sparse blocks: the slot of the current row's first cell
    uint32_t c0, c1;                     // block-local columns inside the rectangle
  };
  void load_band();
  // Moves the sparse parts' running slots past block-local row lr.
  void pass_row(uint32_t lr) {
    for (Part& p : parts_) {
      if (p.block != nullptr && !p.block->dense()) p.next += static_cast<size_t>(std::popcount(p.block->row_bits(lr)));
    }
  }
  void read_slowly(const Value** out, size_t n);

  const SheetCells* cells_;
  CellRect rect_;
  uint64_t cols_;
  uint64_t remaining_;
  uint64_t row_;  // the next position
  uint64_t col_;
  uint64_t band_ = ~uint64_t{0};  // the row of blocks loaded into parts_
  bool slow_;                     // rows or columns from 0, or no cells: a map lookup per position
  SheetCells::BlockHint hint_;
  std::vector<Part> parts_;
  ColumnCopy copy_;  // active for a long single column asked for before
};

inline void RectCursor::read(const Value** out, size_t n) {
  if (const Value* run = read_run(n)) {
    for (size_t k = 0; k < n; ++k) out[k] = run + k;
    return;
  }
  remaining_ -= n;
  if (slow_) {
    read_slowly(out, n);
    return;
  }
  while (n > 0) {
    const uint64_t band = (row_ - 1) >> cell_grid::kShift;
    if (band != band_) load_band();
    const auto lr = static_cast<uint32_t>((row_ - 1) & (cell_grid::kSide - 1));
    if (cols_ == 1) {
      // One column: a run of rows down the block.
      Part& p = parts_[0];
      const size_t rows = static_cast<size_t>(
          std::min<uint64_t>({n, cell_grid::kSide - lr, uint64_t{rect_.last_row} - row_ + 1}));
      const uint32_t c = p.c0;
      if (p.block == nullptr) {
        std::fill_n(out, rows, &kAbsentCellValue);
      } else if (p.block->dense()) {
        for (size_t k = 0; k < rows; ++k) {
          const uint32_t r = lr + static_cast<uint32_t>(k);
          out[k] = ((p.block->row_bits(r) >> c) & 1u) != 0 ? &p.block->slot((size_t{r} << cell_grid::kShift) + c)
                                                           : &kAbsentCellValue;
        }
      } else {
        const uint32_t below = (1u << c) - 1u;
        size_t next = p.next;
        for (size_t k = 0; k < rows; ++k) {
          const uint32_t bits = p.block->row_bits(lr + static_cast<uint32_t>(k));
          out[k] = ((bits >> c) & 1u) != 0 ? &p.block->slot(next + static_cast<size_t>(std::popcount(bits & below)))
                                           : &kAbsentCellValue;
          next += static_cast<size_t>(std::popcount(bits));
        }
        p.next = next;
      }
      row_ += rows;
      out += rows;
      n -= rows;
      continue;
    }
    // The rest of the current row, or the first n positions of it.
    for (size_t i = ((col_ - 1) >> cell_grid::kShift) - ((rect_.first_col - 1u) >> cell_grid::kShift);
         i < parts_.size() && n > 0; ++i) {
      const Part& p = parts_[i];
      const auto c = static_cast<uint32_t>((col_ - 1) & (cell_grid::kSide - 1));
      const size_t take = std::min<size_t>(p.c1 - c + 1, n);
      if (p.block == nullptr) {
        std::fill_n(out, take, &kAbsentCellValue);
      } else {
        const uint32_t bits = p.block->row_bits(lr);
        for (size_t k = 0; k < take; ++k) {
          const uint32_t cc = c + static_cast<uint32_t>(k);
          if (((bits >> cc) & 1u) == 0) {
            out[k] = &kAbsentCellValue;
          } else if (p.block->dense()) {
            out[k] = &p.block->slot((size_t{lr} << cell_grid::kShift) + cc);
          } else {
            out[k] = &p.block->slot(p.next + static_cast<size_t>(std::popcount(bits & ((1u << cc) - 1u))));
          }
        }
      }
      col_ += take;
      out += take;
      n -= take;
    }
    if (col_ > rect_.last_col) {
      pass_row(lr);
      col_ = rect_.first_col;
      ++row_;
    }
  }
}

// Cells of a rectangle (0 when it is reversed), in 64 bits.
uint64_t rect_cell_count(const CellRect& rect);

// The values of the rectangle row by row (rows outer, columns inner), Empty where no cell is
// stored; all Empty when `cells` is null (a missing sheet). A rectangle too large to hold fails
// with "Out of memory".
Result<std::vector<Value>> sheet_rect_values(const SheetCells* cells, const CellRect& rect);

// The intervals that overlap [low, high], each clipped to it, in list order.
std::vector<std::pair<uint32_t, uint32_t>> clipped_intervals(std::span<const AxisInterval> intervals, uint32_t low,
                                                             uint32_t high);

}  // namespace vorpane
