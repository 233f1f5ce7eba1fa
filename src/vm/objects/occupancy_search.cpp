#include "vm/objects/occupancy_search.h"

#include "parser/parse_try.h"
#include "vm/vm_state.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_registry.h"

#include <algorithm>

#include <fmt/format.h>

namespace vorpane {
namespace {

using LineMap = FlatMap<uint32_t, std::vector<uint32_t>>;

// Adds or removes one position of one line, keeping the line sorted and dropping it once empty.
void set_member(LineMap& map, uint32_t line, uint32_t position, bool occupied) {
  auto it = map.find(line);
  if (occupied) {
    if (it == map.end()) {
      map.emplace(line, std::vector<uint32_t>{position});
      return;
    }
    std::vector<uint32_t>& members = it->second;
    // Appending below the last member is the common case (a column filled downwards).
    if (members.back() < position) {
      members.push_back(position);
      return;
    }
    auto at = std::lower_bound(members.begin(), members.end(), position);
    if (*at != position) members.insert(at, position);
    return;
  }
  if (it == map.end()) return;
  std::vector<uint32_t>& members = it->second;
  auto at = std::lower_bound(members.begin(), members.end(), position);
  if (at == members.end() || *at != position) return;
  members.erase(at);
  if (members.empty()) map.erase(it);
}

// The stored cells of the sheet `key`; fails when there is no such sheet (an internal invariant).
Result<const SheetCells*> searched_sheet_cells(const VmState& state, const SheetKey& key) {
  auto it = state.workbook.sheets.find(key);
  if (it == state.workbook.sheets.end()) return fail(fmt::format("Range.End: no sheet '{}'", key));
  return &it->second;
}

// Makes the index describe the sheet `key` from its stored cells, dropping what was pending.
Result<void> rebuild_index_for(VmState& state, const SheetKey& key) {
  VP_TRY_ASSIGN(const SheetCells* cells, searched_sheet_cells(state, key));
  OccupancyIndex& index = state.occupancy;
  // A fork may still read the old lines: start from fresh ones rather than copy them to clear.
  index.lines = Cow<OccupancyLines>::make();
  OccupancyLines& lines = index.lines.mut();
  cells->for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view*) {
    if (v.is_empty()) return;
    lines.occupied_rows_by_column[col].push_back(row);
    lines.occupied_columns_by_row[row].push_back(col);
  });
  // The cells come block by block, so a line is ordered only within each block.
  for (LineMap* map : {&lines.occupied_rows_by_column, &lines.occupied_columns_by_row}) {
    for (auto& [line, members] : *map) {
      if (!std::is_sorted(members.begin(), members.end())) std::sort(members.begin(), members.end());
    }
  }
  index.built = true;
  index.sheet = key;
  index.cells_version = cells->version();
  index.pending.clear();
  state.flags.occupancy_index_stale = false;
  return {};
}

// Applies the cells written since the last query to the lines in use.
void apply_pending(OccupancyIndex& index, const SheetCells& cells) {
  if (index.pending.empty()) return;
  OccupancyLines& lines = index.lines.mut();
  for (const CellAddress& a : index.pending) {
    const bool occupied = cell_occupied(cells, a.row, a.col);
    set_member(lines.occupied_rows_by_column, a.col, a.row, occupied);
    set_member(lines.occupied_columns_by_row, a.row, a.col, occupied);
  }
  index.pending.clear();
}

// A search moving from the sheet in use to `key` (whose cell version is `version`): the lines in
// use are parked while they still describe their sheet, and the parked lines of `key` are taken
// back when its cells have not changed since. Otherwise the caller's rebuild makes them anew.
void switch_index_sheet(VmState& state, const SheetKey& key, uint64_t version) {
  OccupancyIndex& index = state.occupancy;
  auto current = state.workbook.sheets.find(index.sheet);
  if (index.lines && current != state.workbook.sheets.end() && current->second.version() == index.cells_version) {
    apply_pending(index, current->second);
    if (index.parked.size() >= kParkedOccupancyLimit) index.parked.erase(index.parked.begin());
    index.parked.push_back({std::move(index.lines), index.sheet, index.cells_version});
  }
  index.lines = Cow<OccupancyLines>();
  index.pending.clear();
  index.built = false;
  auto it = std::find_if(index.parked.begin(), index.parked.end(),
                         [&](const ParkedOccupancy& p) { return p.sheet == key; });
  if (it == index.parked.end()) return;
  if (it->cells_version == version) {
    index.lines = std::move(it->lines);
    index.sheet = key;
    index.cells_version = version;
    index.built = true;
  }
  index.parked.erase(it);
}

// The index made to describe the sheet `key` as it is now.
Result<const OccupancyLines*> fresh_lines(VmState& state, const SheetKey& key) {
  VP_TRY_ASSIGN(const SheetCells* cells, searched_sheet_cells(state, key));
  OccupancyIndex& index = state.occupancy;
  if (state.flags.occupancy_index_stale) {
    index.parked.clear();
  } else if (index.built && index.sheet != key) {
    switch_index_sheet(state, key, cells->version());
  }
  const bool in_step = index.built && !state.flags.occupancy_index_stale && index.sheet == key &&
                       index.cells_version == cells->version();
  if (!in_step) {
    if (auto rebuilt = rebuild_index_for(state, key); !rebuilt) return fail(std::move(rebuilt.error()));
  } else {
    apply_pending(index, *cells);
  }
  if (!index.lines) index.lines = Cow<OccupancyLines>::make();
  return index.lines.get();
}

// The sorted occupied positions of one line; empty when the line has none.
std::span<const uint32_t> line_members(const OccupancyLines& lines, LineAxis axis, uint32_t line) {
  const LineMap& map = axis == LineAxis::Column ? lines.occupied_rows_by_column : lines.occupied_columns_by_row;
  auto it = map.find(line);
  if (it == map.end()) return {};
  return it->second;
}

}  // namespace

bool cell_occupied(const SheetCells& cells, uint32_t row, uint32_t col) {
  const Value* v = cells.find_value(row, col);
  return v != nullptr && !v->is_empty();
}

CellRect current_region(const SheetCells* cells, const CellRect& start) {
  CellRect r = start;
  if (cells == nullptr) return r;
  // Any occupied cell of row `row` between columns `first` and `last` (clamped to the grid).
  const auto row_has = [&](uint32_t row, uint32_t first, uint32_t last) {
    for (uint32_t col = std::max(first, 1u); col <= std::min(last, kGridLastColumn); ++col) {
      if (cell_occupied(*cells, row, col)) return true;
    }
    return false;
  };
  const auto col_has = [&](uint32_t col, uint32_t first, uint32_t last) {
    for (uint32_t row = std::max(first, 1u); row <= std::min(last, kGridLastRow); ++row) {
      if (cell_occupied(*cells, row, col)) return true;
    }
    return false;
  };
  for (bool grew = true; grew;) {
    grew = false;
    while (r.first_row > 1 && row_has(r.first_row - 1, r.first_col - 1, r.last_col + 1)) {
      --r.first_row;
      grew = true;
    }
    while (r.last_row < kGridLastRow && row_has(r.last_row + 1, r.first_col - 1, r.last_col + 1)) {
      ++r.last_row;
      grew = true;
    }
    while (r.first_col > 1 && col_has(r.first_col - 1, r.first_row - 1, r.last_row + 1)) {
      --r.first_col;
      grew = true;
    }
    while (r.last_col < kGridLastColumn && col_has(r.last_col + 1, r.first_row - 1, r.last_row + 1)) {
      ++r.last_col;
      grew = true;
    }
  }
  return r;
}

void note_cells_written(VmState& state, std::string_view key, uint64_t version_before, const SheetCells& cells,
                        std::span<const CellAddress> written) {
  if (state.flags.occupancy_index_stale) return;  // rebuilt by the next query anyway
  OccupancyIndex& index = state.occupancy;
  if (!index.built) {
    state.flags.occupancy_index_stale = true;
    return;
  }
  // The lines describe another sheet, whose cells this write left alone.
  if (key != index.sheet) return;
  if (index.cells_version != version_before || index.pending.size() + written.size() > kOccupancyPendingLimit) {
    state.flags.occupancy_index_stale = true;
    index.pending.clear();
    return;
  }
  index.pending.insert(index.pending.end(), written.begin(), written.end());
  index.cells_version = cells.version();
}

void note_rect_written(VmState& state, std::string_view key, uint64_t version_before, const SheetCells& cells,
                       const CellRect& rect, std::span<const CellAddress> cleared) {
  const uint64_t rows = uint64_t{rect.last_row} - rect.first_row + 1;
  const uint64_t cols = uint64_t{rect.last_col} - rect.first_col + 1;
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col ||
      rows * cols + cleared.size() > kOccupancyPendingLimit) {
    state.flags.occupancy_index_stale = true;
    state.occupancy.pending.clear();
    return;
  }
  std::vector<CellAddress> written(cleared.begin(), cleared.end());
  for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
    for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
      written.push_back({static_cast<uint32_t>(r), static_cast<uint32_t>(c)});
    }
  }
  note_cells_written(state, key, version_before, cells, written);
}

Result<void> rebuild_occupancy_index(VmState& state) {
  const SheetKey& key = state.workbook.active_sheet;
  return rebuild_index_for(state, key);
}

namespace {

// The index of the last member of the unbroken run of consecutive positions holding occupied[k]:
// members of one run share occupied[i] - i, which never decreases along the line, so a binary
// search finds the run's end instead of a walk.
size_t run_last_index(std::span<const uint32_t> occupied, size_t k) {
  size_t lo = k;
  size_t hi = occupied.size() - 1;
  const uint64_t run = uint64_t{occupied[k]} - k;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (uint64_t{occupied[mid]} - mid == run) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// The index of the first member of the run holding occupied[k].
size_t run_first_index(std::span<const uint32_t> occupied, size_t k) {
  size_t lo = 0;
  size_t hi = k;
  const uint64_t run = uint64_t{occupied[k]} - k;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (uint64_t{occupied[mid]} - mid == run) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace

uint32_t line_end(std::span<const uint32_t> occupied, uint32_t start, bool forward, uint32_t last) {
  if (forward ? start >= last : start <= 1) return start;
  auto at = std::lower_bound(occupied.begin(), occupied.end(), start);
  const bool start_occupied = at != occupied.end() && *at == start;
  if (forward) {
    if (start_occupied) {
      const size_t k = static_cast<size_t>(at - occupied.begin());
      if (k + 1 < occupied.size() && occupied[k + 1] == start + 1) {
        return std::min(occupied[run_last_index(occupied, k)], last);
      }
      ++at;
    }
    return at == occupied.end() || *at > last ? last : *at;
  }
  if (start_occupied) {
    const size_t k = static_cast<size_t>(at - occupied.begin());
    if (k > 0 && occupied[k - 1] == start - 1) return occupied[run_first_index(occupied, k)];
  }
  return at == occupied.begin() ? 1 : *(at - 1);
}

Result<uint32_t> range_end(VmState& state, LineAxis axis, uint32_t line, uint32_t start, bool forward) {
  const SheetKey& key = state.workbook.active_sheet;
  return range_end_on(state, key, axis, line, start, forward);
}

Result<uint32_t> range_end_on(VmState& state, const SheetKey& key, LineAxis axis, uint32_t line, uint32_t start,
                              bool forward) {
  auto lines = fresh_lines(state, key);
  if (!lines) return fail(std::move(lines.error()));
  // Positions along a column are rows; along a row, columns.
  const uint32_t last = axis == LineAxis::Column ? kGridLastRow : kGridLastColumn;
  return line_end(line_members(**lines, axis, line), start, forward, last);
}

}  // namespace vorpane
