/*
 * Serves rectangle reads from cached copies of cell values and keeps those copies in step with
 * edits. A read finds which tiles of its rectangle are missing, builds them from the sheet's
 * storage, evicts old ones past the per-sheet cap and then copies the values out row by row. Edits
 * either patch the tiles already cached or drop them, so that a later read builds them again. The
 * functions take a const state yet change the cache, which is reached through a pointer and
 * guarded by its mutex.
 */
#include "workbook/tile_cache.h"

#include "workbook/cell_grid.h"
#include "workbook/sheet_cells.h"
#include "workbook/workbook_state.h"

#include <limits>
#include <new>

namespace vorpane {
namespace {

// Runs fn(cache) under the cache lock. The cache holds only copies of cell values, so when memory
// runs out inside, the whole cache is emptied (a tile may be half updated) and the failure goes on
// to the caller: the next reads build their tiles again.
template <class F>
auto with_cache(const WorkbookState& wb, F&& fn) -> decltype(fn(std::declval<CellTileCache&>())) {
  CellTileCache& cache = *wb.tiles.cache;
  // Taken outside the try, so the lock is still held while the handler empties the cache. The
  // mutex is not recursive: fn must not call another function that locks it.
  std::unique_lock<std::mutex> lock(cache.mutex);
  try {
    return fn(cache);
  } catch (const std::bad_alloc&) {
    cache.sheets.clear();
    throw;
  }
}

// The vector is allocated before the tile is touched; then each value moves to the slot of its
// index and the remaining slots stay empty.
void make_dense(CellTile& tile) {
  std::vector<Value> dense(cell_grid::kCells);
  for (auto& [index, value] : tile.sparse) dense[index] = std::move(value);
  tile.sparse.clear();
  tile.dense = std::move(dense);
  tile.kind = CellTile::Kind::Dense;
}

// A sheet without storage, or a block without entries, gives a tile of kind None. It is cached
// like the others, so a repeated read of an empty area finds its tile present. A block of 128
// entries still makes a sparse tile; 129 make a dense one with a slot for every cell.
CellTile build_tile(const SheetCells* cells, uint64_t key) {
  CellTile tile;
  const cell_store::CellBlock* block = cells == nullptr ? nullptr : cells->block(key);
  if (block == nullptr || block->count() == 0) return tile;
  if (block->count() <= kTileSparseMax) {
    tile.kind = CellTile::Kind::Sparse;
    tile.sparse.reserve(block->count());
    block->for_each([&](uint32_t i, const Value& v, const std::string_view*) {
      tile.sparse.emplace(static_cast<uint16_t>(i), v);
    });
  } else {
    tile.kind = CellTile::Kind::Dense;
    tile.dense.resize(cell_grid::kCells);
    block->for_each([&](uint32_t i, const Value& v, const std::string_view*) { tile.dense[i] = v; });
  }
  return tile;
}

// Bounds are tile rows and columns, not cells, and inclusive. A key holds the tile row in its
// upper 32 bits and the tile column in its lower 32, so (2 << 32) | 5 is tile row 2, tile column
// 5.
struct TileRange {
  uint32_t row0, row1, col0, col1;
  [[nodiscard]] bool contains(uint64_t key) const {
    const auto tr = static_cast<uint32_t>(key >> 32);
    const auto tc = static_cast<uint32_t>(key);
    return tr >= row0 && tr <= row1 && tc >= col0 && tc <= col1;
  }
};

// Evicts the tile with the smallest stamp outside the read's range.
void evict_one(TileMap& tiles, const TileRange& keep) {
  // When every tile lies in the range, victim stays at the end and nothing is erased: the map may
  // then exceed the cap, since serving needs all those tiles.
  auto victim = tiles.end();
  for (auto it = tiles.begin(); it != tiles.end(); ++it) {
    if (keep.contains(it->first)) continue;
    if (victim == tiles.end() || it->second.stamp < victim->second.stamp) victim = it;
  }
  if (victim != tiles.end()) tiles.erase(victim);
}

// Keeps the tile's kind in line with its contents. A sparse tile with 128 entries turns dense when
// a write adds the 129th; overwriting an existing index adds none. Emptying the last entry of a
// sparse tile makes it None, but a dense tile stays dense however many of its cells are emptied.
void apply_write(CellTile& tile, uint32_t index, const Value& v) {
  const auto i = static_cast<uint16_t>(index);
  if (!v.is_empty()) {
    switch (tile.kind) {
      case CellTile::Kind::None:
        tile.kind = CellTile::Kind::Sparse;
        tile.sparse.insert_or_assign(i, v);
        break;
      case CellTile::Kind::Sparse:
        tile.sparse.insert_or_assign(i, v);
        if (tile.sparse.size() > kTileSparseMax) make_dense(tile);
        break;
      case CellTile::Kind::Dense:
        tile.dense[i] = v;
        break;
    }
    return;
  }
  switch (tile.kind) {
    case CellTile::Kind::None:
      break;
    case CellTile::Kind::Sparse:
      tile.sparse.erase(i);
      if (tile.sparse.empty()) tile.kind = CellTile::Kind::None;
      break;
    case CellTile::Kind::Dense:
      tile.dense[i] = Value();
      break;
  }
}

}  // namespace

// For a dense tile this counts slots, empty ones included.
size_t CellTile::entry_count() const {
  switch (kind) {
    case Kind::None:
      return 0;
    case Kind::Sparse:
      return sparse.size();
    case Kind::Dense:
      return dense.size();
  }
  return 0;
}

// Returns a copy, or an empty value where the tile has no entry. The index must lie inside the
// tile, since the dense vector is indexed directly.
Value CellTile::value_at(uint32_t index) const {
  switch (kind) {
    case Kind::None:
      return Value();
    case Kind::Sparse: {
      auto it = sparse.find(static_cast<uint16_t>(index));
      return it == sparse.end() ? Value() : it->second;
    }
    case Kind::Dense:
      return dense[index];
  }
  return Value();
}

Result<void> drop_sheet_tiles(const WorkbookState& wb, std::string_view sheet_key) {
  return with_cache(wb, [&](CellTileCache& cache) -> Result<void> {
    if (!cache.sheets.empty()) {
      auto it = cache.sheets.find(sheet_key);
      if (it != cache.sheets.end()) cache.sheets.erase(it);
    }
    return {};
  });
}

Result<void> rename_sheet_tiles(const WorkbookState& wb, std::string_view old_key, std::string_view new_key) {
  return with_cache(wb, [&](CellTileCache& cache) -> Result<void> {
    if (old_key == new_key) return {};
    auto it = cache.sheets.find(old_key);
    if (it == cache.sheets.end()) return {};
    // The map is moved out first, because the erase destroys its entry and the insert may relocate
    // the others. Tiles already held under the new key are replaced.
    TileMap tiles = std::move(it->second);
    cache.sheets.erase(it);
    cache.sheets.insert_or_assign(std::string(new_key), std::move(tiles));
    return {};
  });
}

// Both corners are cells and inclusive. A tile goes as a whole even when the rectangle covers just
// one of its cells.
Result<void> drop_tiles_in_rect(const WorkbookState& wb, std::string_view sheet_key, uint32_t first_row,
                                uint32_t first_col, uint32_t last_row, uint32_t last_col) {
  return with_cache(wb, [&](CellTileCache& cache) -> Result<void> {
    auto it = cache.sheets.find(sheet_key);
    if (it == cache.sheets.end()) return {};
    TileMap& tiles = it->second;
    const TileRange range{cell_grid::block_row(first_row), cell_grid::block_row(last_row),
                          cell_grid::block_col(first_col), cell_grid::block_col(last_col)};
    absl::erase_if(tiles, [&](const auto& entry) { return range.contains(entry.first); });
    return {};
  });
}

Result<void> write_through_tiles(const WorkbookState& wb, std::string_view sheet_key,
                                 std::span<const WrittenCell> cells) {
  const TileCacheHandle& handle = wb.tiles;
  return with_cache(wb, [&](CellTileCache& cache) -> Result<void> {
    auto it = cache.sheets.find(sheet_key);
    if (it == cache.sheets.end()) return {};
    TileMap& tiles = it->second;
    for (const WrittenCell& w : cells) {
      auto t = tiles.find(cell_grid::block_key(w.row, w.col));
      // An uncached tile needs no patch: the read that builds it copies the sheet's storage.
      if (t == tiles.end()) continue;
      apply_write(t->second, cell_grid::block_index(w.row, w.col), *w.value);
      // A write counts as use, so tiles under edit outlast idle ones.
      t->second.stamp = handle.tick();
    }
    return {};
  });
}

// Needs first_row <= last_row and first_col <= last_col: the sizes are unsigned differences, and
// the copy loops end when they meet the last row and column exactly.
Result<std::vector<std::vector<Value>>> read_through_tiles(const WorkbookState& wb, std::string_view sheet_key,
                                                           const SheetCells* cells, uint32_t first_row,
                                                           uint32_t first_col, uint32_t last_row,
                                                           uint32_t last_col) {
  const TileCacheHandle& handle = wb.tiles;
  const TileRange range{cell_grid::block_row(first_row), cell_grid::block_row(last_row),
                        cell_grid::block_col(first_col), cell_grid::block_col(last_col)};
  // One lock over scan, build and serve, so no other read can evict a tile between them.
  return with_cache(wb, [&](CellTileCache& cache) -> Result<std::vector<std::vector<Value>>> {
    // Scan.
    std::vector<uint64_t> missing;
    {
      auto it = cache.sheets.find(sheet_key);
      const TileMap* tiles = it == cache.sheets.end() ? nullptr : &it->second;
      for (uint32_t tr = range.row0; tr <= range.row1; ++tr) {
        for (uint32_t tc = range.col0; tc <= range.col1; ++tc) {
          const uint64_t key = cell_grid::pack(tr, tc);
          if (tiles == nullptr || !tiles->contains(key)) missing.push_back(key);
        }
      }
    }
    // Build.
    if (!missing.empty()) {
      auto it = cache.sheets.find(sheet_key);
      // The sheet's map is created on its first tiled read. The reference below is taken after
      // this insert, which could relocate the maps.
      if (it == cache.sheets.end()) it = cache.sheets.emplace(std::string(sheet_key), TileMap()).first;
      TileMap& tiles = it->second;
      for (uint64_t key : missing) {
        CellTile tile = build_tile(cells, key);
        tile.stamp = handle.tick();
        tiles.insert_or_assign(key, std::move(tile));
        // Runs after each insert, so a map of 256 tiles reaches 257 and drops back. The range is
        // passed because tiles found by the scan still carry old stamps and could otherwise be
        // evicted before they are served.
        if (tiles.size() > kTileSheetCap) evict_one(tiles, range);
      }
    }
    // Serve.
    auto it = cache.sheets.find(sheet_key);
    if (it == cache.sheets.end()) return fail(kMsgTilesMissingAtServe);
    TileMap& tiles = it->second;
    // One tick for the whole range makes its tiles equally recent. The pass also confirms that
    // each tile is present, which lets the copy loop below dereference its lookups directly.
    const uint64_t stamp = handle.tick();
    for (uint32_t tr = range.row0; tr <= range.row1; ++tr) {
      for (uint32_t tc = range.col0; tc <= range.col1; ++tc) {
        auto t = tiles.find(cell_grid::pack(tr, tc));
        if (t == tiles.end()) return fail(kMsgTilesMissingAtServe);
        t->second.stamp = stamp;
      }
    }
    std::vector<std::vector<Value>> rows;
    rows.reserve(last_row - first_row + 1);
    for (uint32_t row = first_row;; ++row) {
      std::vector<Value>& out = rows.emplace_back();
      out.reserve(last_col - first_col + 1);
      uint32_t col = first_col;
      // Walks the row one tile at a time, so a tile is looked up once per run of columns rather
      // than once per cell. The next run starts at stop + 1.
      while (true) {
        const CellTile& tile = tiles.find(cell_grid::block_key(row, col))->second;
        // The columns of this row inside the tile.
        const uint32_t tile_last = (cell_grid::block_col(col) << cell_grid::kShift) + cell_grid::kSide;
        const uint32_t stop = std::min(last_col, tile_last);
        for (; col <= stop; ++col) out.push_back(tile.value_at(cell_grid::block_index(row, col)));
        if (stop == last_col) break;
      }
      if (row == last_row) break;
    }
    return rows;
  });
}

size_t cached_tile_count(const WorkbookState& wb, std::string_view sheet_key) {
  auto r = with_cache(wb, [&](CellTileCache& cache) -> Result<size_t> {
    auto it = cache.sheets.find(sheet_key);
    return it == cache.sheets.end() ? 0 : it->second.size();
  });
  return r ? *r : 0;
}

// Takes tile coordinates, not cell coordinates, and leaves the stamp alone, so looking does not
// alter the eviction order. The copy is made under the lock and stays usable after it is released.
std::optional<CellTile> cached_tile(const WorkbookState& wb, std::string_view sheet_key, uint32_t tile_row,
                                    uint32_t tile_col) {
  auto r = with_cache(wb, [&](CellTileCache& cache) -> Result<std::optional<CellTile>> {
    auto it = cache.sheets.find(sheet_key);
    if (it == cache.sheets.end()) return std::nullopt;
    auto t = it->second.find(cell_grid::pack(tile_row, tile_col));
    if (t == it->second.end()) return std::nullopt;
    return std::optional<CellTile>(t->second);
  });
  return r ? *r : std::nullopt;
}

// Locks directly instead of through with_cache, whose handler rethrows, which a noexcept function
// cannot let out. The clock keeps its value, so later stamps go on rising.
void clear_tile_cache(const WorkbookState& wb) noexcept {
  CellTileCache& cache = *wb.tiles.cache;
  std::unique_lock<std::mutex> lock(cache.mutex);
  cache.sheets.clear();
}

}  // namespace vorpane
