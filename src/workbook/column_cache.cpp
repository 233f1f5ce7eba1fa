#include "workbook/column_cache.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <vector>

namespace vorpane {

namespace column_cache_detail {

inline constexpr uint64_t kUnfilled = ~uint64_t{0};  // no block carries this stamp
inline constexpr size_t kMaxEntries = 64;             // copies and columns seen once
inline constexpr uint32_t kMaxBand = (1u << 24) >> cell_grid::kShift;

// The 32 rows of one block in a copy: the stamp of the block they were copied from (0: no block
// was stored) and the sheet version at which that was last confirmed.
struct Segment {
  uint64_t block_stamp = kUnfilled;
  uint64_t checked_at = 0;
};

struct Entry {
  const SheetCells* sheet;  // compared, never read: the stamps decide what a copy is worth
  uint32_t col;
  uint32_t first_band;
  uint32_t bands;
  std::unique_ptr<Value[]> values;  // bands * 32, null while the column has been seen only once
  std::unique_ptr<Segment[]> segments;
  uint64_t last_use = 0;
  uint32_t holds = 0;
  uint32_t sightings = 0;
  uint64_t sparse_at = kUnfilled;  // the sheet version at which the column was found too sparse

  [[nodiscard]] bool covers(const SheetCells* s, uint32_t c, uint32_t b0, uint32_t b1) const {
    return sheet == s && col == c && first_band <= b0 && b1 < first_band + bands;
  }
  [[nodiscard]] uint64_t cells() const { return values ? uint64_t{bands} << cell_grid::kShift : 0; }
};

struct Registry {
  std::vector<std::unique_ptr<Entry>> entries;
  uint64_t cells = 0;
  uint64_t clock = 0;

  void drop_values(Entry& e) {
    cells -= e.cells();
    e.values.reset();
    e.segments.reset();
  }
  // Removes the least recently used entry no hold uses, preferring those with a copy when
  // `with_copy`; false when there is none.
  bool evict_one(bool with_copy) {
    auto victim = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      const Entry& e = **it;
      if (e.holds != 0 || (with_copy && !e.values)) continue;
      if (victim == entries.end() || e.last_use < (*victim)->last_use) victim = it;
    }
    if (victim == entries.end()) return false;
    drop_values(**victim);
    entries.erase(victim);
    return true;
  }
};

Registry& registry() {
  thread_local Registry r;
  return r;
}

// Whether at least half of the bands [b0, b1] store a block in the column's block column.
bool mostly_stored(const SheetCells& cells, uint32_t col, uint32_t b0, uint32_t b1) {
  SheetCells::BlockHint hint;
  const uint32_t bc = cell_grid::block_col(col);
  uint64_t stored = 0;
  for (uint32_t b = b0;; ++b) {
    stored += cells.block(cell_grid::pack(b, bc), hint) != nullptr ? 1 : 0;
    if (b == b1) break;
  }
  return stored * 2 >= uint64_t{b1} - b0 + 1;
}

// Copies local column `lc` of a block (nullptr: none stored) into out[0..32); false at a value the
// copy does not keep.
bool copy_block_column(const cell_store::CellBlock* block, uint32_t lc, Value* out) {
  if (block == nullptr) {
    for (uint32_t r = 0; r < cell_grid::kSide; ++r) out[r] = Value();
    return true;
  }
  const uint32_t below = (1u << lc) - 1u;
  size_t next = 0;  // sparse blocks: the slot of row r's first stored cell
  for (uint32_t r = 0; r < cell_grid::kSide; ++r) {
    const uint32_t bits = block->row_bits(r);
    if (((bits >> lc) & 1u) == 0) {
      out[r] = Value();
    } else {
      const Value& v = block->dense() ? block->slot((size_t{r} << cell_grid::kShift) + lc)
                                      : block->slot(next + static_cast<size_t>(std::popcount(bits & below)));
      if (v.is_array() || v.is_vba_array() || v.tag() == ValueTag::Record) return false;
      out[r] = v;
    }
    next += static_cast<size_t>(std::popcount(bits));
  }
  return true;
}

}  // namespace column_cache_detail

namespace cc = column_cache_detail;

ColumnCopy::ColumnCopy(const SheetCells& cells, uint32_t col, uint32_t first_row, uint32_t last_row) {
  if (col == 0 || first_row == 0 || last_row < first_row || uint64_t{last_row} - first_row + 1 < kColumnCacheMinRows) {
    return;
  }
  const uint32_t b0 = cell_grid::block_row(first_row);
  const uint32_t b1 = cell_grid::block_row(last_row);
  if (b1 >= cc::kMaxBand || cells.empty()) return;
  cc::Registry& reg = cc::registry();
  cc::Entry* entry = nullptr;
  for (auto& e : reg.entries) {
    if (e->covers(&cells, col, b0, b1) && (entry == nullptr || (e->values && !entry->values))) entry = e.get();
  }
  if (entry == nullptr) {
    // A wider request for a column seen before widens its entry, when no hold uses it.
    for (auto& e : reg.entries) {
      if (e->sheet != &cells || e->col != col || e->holds != 0) continue;
      reg.drop_values(*e);
      const uint32_t lo = std::min(e->first_band, b0);
      const uint32_t hi = std::max(e->first_band + e->bands - 1, b1);
      e->first_band = lo;
      e->bands = hi - lo + 1;
      e->sparse_at = cc::kUnfilled;
      entry = e.get();
      break;
    }
  }
  if (entry == nullptr) {
    if (reg.entries.size() >= cc::kMaxEntries && !reg.evict_one(false)) return;
    try {
      reg.entries.push_back(std::make_unique<cc::Entry>(cc::Entry{&cells, col, b0, b1 - b0 + 1}));
    } catch (const std::bad_alloc&) {
      return;
    }
    entry = reg.entries.back().get();
  }
  entry->last_use = ++reg.clock;
  if (!entry->values) {
    // Copied from the second sight on, when most of it is stored and it fits.
    if (++entry->sightings < 2 || entry->sparse_at == cells.version()) return;
    if (!cc::mostly_stored(cells, col, entry->first_band, entry->first_band + entry->bands - 1)) {
      entry->sparse_at = cells.version();
      return;
    }
    const uint64_t need = uint64_t{entry->bands} << cell_grid::kShift;
    if (need > kColumnCacheMaxCells) return;
    while (reg.cells + need > kColumnCacheMaxCells) {
      if (!reg.evict_one(true)) return;
    }
    entry->values.reset(new (std::nothrow) Value[need]);
    entry->segments.reset(new (std::nothrow) cc::Segment[entry->bands]);
    if (!entry->values || !entry->segments) {
      entry->values.reset();
      entry->segments.reset();
      return;
    }
    reg.cells += need;
  }
  ++entry->holds;
  cells_ = &cells;
  entry_ = entry;
  base_ = entry->values.get();
  first_band_ = entry->first_band;
  checked_from_ = checked_to_ = b0;
}

ColumnCopy& ColumnCopy::operator=(ColumnCopy&& other) noexcept {
  if (this != &other) {
    release();
    cells_ = other.cells_;
    entry_ = std::exchange(other.entry_, nullptr);
    base_ = other.base_;
    first_band_ = other.first_band_;
    checked_from_ = other.checked_from_;
    checked_to_ = other.checked_to_;
    hint_ = other.hint_;
  }
  return *this;
}

void ColumnCopy::release() noexcept {
  if (entry_ != nullptr) --entry_->holds;
  entry_ = nullptr;
}

bool ColumnCopy::check(uint32_t first, uint32_t last) {
  cc::Entry& e = *entry_;
  const uint64_t version = cells_->version();
  const uint32_t bc = cell_grid::block_col(e.col);
  const uint32_t lc = (e.col - 1u) & (cell_grid::kSide - 1);
  const auto check_band = [&](uint32_t b) {
    cc::Segment& s = e.segments[b - e.first_band];
    if (s.checked_at == version && s.block_stamp != cc::kUnfilled) return true;
    const cell_store::CellBlock* block = cells_->block(cell_grid::pack(b, bc), hint_);
    const uint64_t stamp = block == nullptr ? 0 : block->stamp();
    if (s.block_stamp != stamp) {
      s.block_stamp = cc::kUnfilled;
      if (!cc::copy_block_column(block, lc, e.values.get() + (size_t{b - e.first_band} << cell_grid::kShift))) {
        return false;
      }
      s.block_stamp = stamp;
    }
    s.checked_at = version;
    return true;
  };
  for (uint32_t b = first;; ++b) {
    if (!check_band(b)) return false;
    if (b == last) break;
  }
  // A few bands ahead as well, so that a scan calls in here once per eight blocks or so.
  const uint32_t end = e.first_band + e.bands;
  while (last + 1 < end && last - first < 8 && check_band(last + 1)) ++last;
  if (first >= checked_from_ && first <= checked_to_) {
    checked_to_ = std::max(checked_to_, last + 1);
  } else {
    checked_from_ = first;
    checked_to_ = last + 1;
  }
  return true;
}

void column_cache_clear() {
  cc::Registry& reg = cc::registry();
  while (reg.evict_one(false)) {
  }
}

uint64_t column_cache_cells() { return cc::registry().cells; }

}  // namespace vorpane
