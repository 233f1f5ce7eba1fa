// The cell tile cache: copies of cell values in 32x32 tiles, built by large rectangle reads and
// kept per sheet (at most 256 tiles, least recently used evicted). Reads take the state shared and
// may still change the cache, so it sits behind a mutex and its clock is atomic.
#pragma once

#include "types/result.h"
#include "types/value.h"
#include "workbook/sheet_key.h"

#include "types/flat_map.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct WorkbookState;
class SheetCells;

inline constexpr uint32_t kTileSheetCap = 256;     // tiles per sheet
inline constexpr uint32_t kTileSparseMax = 128;    // entries of a sparse tile; dense from 129
inline constexpr uint32_t kTiledReadMinCells = 1024;
inline constexpr uint32_t kTiledReadMaxTiles = 256;
inline constexpr size_t kWriteThroughMaxValues = 512;

inline constexpr char kMsgTilesMissingAtServe[] = "large read populated its cell tiles";

struct CellTile {
  enum class Kind : uint8_t { None, Sparse, Dense };
  Kind kind = Kind::None;
  FlatMap<uint16_t, Value> sparse;  // index -> value, at most 128 entries
  std::vector<Value> dense;                     // 1,024 values when dense
  uint64_t stamp = 0;

  [[nodiscard]] size_t entry_count() const;
  [[nodiscard]] Value value_at(uint32_t index) const;
};

// Tile key (tile row, tile column) packed as in cell_grid.
using TileMap = FlatMap<uint64_t, CellTile>;

class CellTileCache {
 public:
  std::mutex mutex;
  TextMap<TileMap> sheets;  // by SheetKey
};

// Monotonic counter that stamps tiles for least-recently-used eviction.
using TileClock = std::atomic<uint64_t>;

// The state's handles on its cache and clock. A copy of a state (a fork) gets a new, empty cache
// and a clock at 0 of its own: copying this handle makes fresh ones instead of sharing.
struct TileCacheHandle {
  std::shared_ptr<CellTileCache> cache = std::make_shared<CellTileCache>();
  std::shared_ptr<TileClock> clock = std::make_shared<TileClock>(0);

  TileCacheHandle() = default;
  TileCacheHandle(const TileCacheHandle&) {}
  TileCacheHandle& operator=(const TileCacheHandle&) {
    renew();
    return *this;
  }
  TileCacheHandle(TileCacheHandle&&) noexcept = default;
  TileCacheHandle& operator=(TileCacheHandle&&) noexcept = default;

  // Installs a new empty cache and a clock at 0, releasing the old ones.
  void renew() {
    cache = std::make_shared<CellTileCache>();
    clock = std::make_shared<TileClock>(0);
  }
  // The next tick: the clock's value before the increment.
  uint64_t tick() const { return clock->fetch_add(1, std::memory_order_seq_cst); }
};

// Every operation below takes the cache lock. When memory runs out inside one, the cache is emptied
// and std::bad_alloc goes on to the caller.

// Empties the cache (every sheet's tiles): what an edit rolled back does, since its tiles may hold
// values it had written.
void clear_tile_cache(const WorkbookState& wb) noexcept;

// Removes the sheet's whole tile map.
Result<void> drop_sheet_tiles(const WorkbookState& wb, std::string_view sheet_key);
// Moves the tiles of a renamed sheet to its new key.
Result<void> rename_sheet_tiles(const WorkbookState& wb, std::string_view old_key, std::string_view new_key);
// Removes the sheet's tiles that a rectangle touches.
Result<void> drop_tiles_in_rect(const WorkbookState& wb, std::string_view sheet_key, uint32_t first_row,
                                uint32_t first_col, uint32_t last_row, uint32_t last_col);

struct WrittenCell {
  uint32_t row;
  uint32_t col;
  const Value* value;
};
// Applies written values to the sheet's cached tiles, in order; values of uncached tiles are skipped.
Result<void> write_through_tiles(const WorkbookState& wb, std::string_view sheet_key,
                                 std::span<const WrittenCell> cells);

// The tiled path of a rectangle read: rows first_row..last_row, each columns first_col..last_col.
// `cells` is the sheet's storage, or nullptr when the sheet has none.
Result<std::vector<std::vector<Value>>> read_through_tiles(const WorkbookState& wb, std::string_view sheet_key,
                                                           const SheetCells* cells, uint32_t first_row,
                                                           uint32_t first_col, uint32_t last_row,
                                                           uint32_t last_col);

// Diagnostics for tests: the number of tiles cached for a sheet, and a copy of one tile.
size_t cached_tile_count(const WorkbookState& wb, std::string_view sheet_key);
std::optional<CellTile> cached_tile(const WorkbookState& wb, std::string_view sheet_key, uint32_t tile_row,
                                    uint32_t tile_col);

}  // namespace vorpane
