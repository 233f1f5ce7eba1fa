#include "vm/objects/occupancy_search.h"

#include "vm/vm_state.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_registry.h"

#include <algorithm>
#include <limits>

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

// The index made to describe the active sheet as it is now.
Result<const OccupancyLines*> fresh_lines(VmState& state) {
  auto cells = active_sheet_cells(state.workbook);
  if (!cells) return fail(std::move(cells.error()));
  OccupancyIndex& index = state.occupancy;
  const bool in_step = index.built && !state.flags.occupancy_index_stale &&
                       index.sheet == state.workbook.active_sheet && index.cells_version == (*cells)->version();
  if (!in_step) {
    if (auto rebuilt = rebuild_occupancy_index(state); !rebuilt) return fail(std::move(rebuilt.error()));
  } else if (!index.pending.empty()) {
    OccupancyLines& lines = index.lines.mut();
    for (const CellAddress& a : index.pending) {
      const bool occupied = cell_occupied(**cells, a.row, a.col);
      set_member(lines.occupied_rows_by_column, a.col, a.row, occupied);
      set_member(lines.occupied_columns_by_row, a.row, a.col, occupied);
    }
    index.pending.clear();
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
  auto cells = active_sheet_cells(state.workbook);
  if (!cells) return fail(std::move(cells.error()));
  OccupancyIndex& index = state.occupancy;
  // A fork may still read the old lines: start from fresh ones rather than copy them to clear.
  index.lines = Cow<OccupancyLines>::make();
  OccupancyLines& lines = index.lines.mut();
  (*cells)->for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view*) {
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
  index.sheet = state.workbook.active_sheet;
  index.cells_version = (*cells)->version();
  index.pending.clear();
  state.flags.occupancy_index_stale = false;
  return {};
}

uint32_t line_end_backward(std::span<const uint32_t> occupied, uint32_t start) {
  auto after = std::upper_bound(occupied.begin(), occupied.end(), start);
  return after == occupied.begin() ? 1 : *(after - 1);
}

uint32_t line_end_forward(std::span<const uint32_t> occupied, uint32_t start) {
  auto at = std::lower_bound(occupied.begin(), occupied.end(), start);
  if (at == occupied.end() || *at != start) return start;
  // Members k of one unbroken run share occupied[k] - k, which never decreases along the line: the
  // run's last member is found by a binary search instead of a walk.
  size_t lo = static_cast<size_t>(at - occupied.begin());
  size_t hi = occupied.size() - 1;
  const uint64_t run = uint64_t{occupied[lo]} - lo;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (uint64_t{occupied[mid]} - mid == run) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const uint32_t last = occupied[lo];
  return last == std::numeric_limits<uint32_t>::max() ? last : last + 1;
}

Result<uint32_t> range_end_backward(VmState& state, LineAxis axis, uint32_t line, uint32_t start) {
  auto lines = fresh_lines(state);
  if (!lines) return fail(std::move(lines.error()));
  return line_end_backward(line_members(**lines, axis, line), start);
}

Result<uint32_t> range_end_forward(VmState& state, LineAxis axis, uint32_t line, uint32_t start) {
  auto lines = fresh_lines(state);
  if (!lines) return fail(std::move(lines.error()));
  return line_end_forward(line_members(**lines, axis, line), start);
}

}  // namespace vorpane
