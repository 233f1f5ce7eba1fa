#include "vm/workbook_ops/spill_recalc.h"

#include "formula/formula_cell_place.h"
#include "formula/formula_parser.h"
#include "types/serial_date.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/spill_shape.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/cell_grid.h"
#include "workbook/tile_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// The cells of a block with rows and columns above 0 (SpillRect keeps its ends inside 32 bits).
CellRect block_of(const SpillRect& s) {
  return CellRect{s.anchor_row, s.anchor_col, static_cast<uint32_t>(uint64_t{s.anchor_row} + s.rows - 1),
                  static_cast<uint32_t>(uint64_t{s.anchor_col} + s.cols - 1)};
}
bool has_cells(const SpillRect& s) { return s.rows > 0 && s.cols > 0; }

// For every query (x, y): the number of points (px, py) with px < x and py < y. Offline, by a
// sweep over x with a Fenwick tree over the points' y.
std::vector<uint64_t> count_below_left(const std::vector<std::pair<uint64_t, uint64_t>>& points,
                                       const std::vector<std::pair<uint64_t, uint64_t>>& queries) {
  std::vector<uint64_t> ys;
  ys.reserve(points.size());
  for (const auto& p : points) ys.push_back(p.second);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<uint64_t> tree(ys.size() + 1, 0);
  auto add = [&](size_t i) {
    for (++i; i < tree.size(); i += i & (~i + 1)) ++tree[i];
  };
  auto prefix = [&](size_t count) {  // points among the `count` smallest ys
    uint64_t sum = 0;
    for (size_t i = count; i > 0; i -= i & (~i + 1)) sum += tree[i];
    return sum;
  };
  std::vector<size_t> by_x(points.size());
  for (size_t i = 0; i < by_x.size(); ++i) by_x[i] = i;
  std::sort(by_x.begin(), by_x.end(), [&](size_t a, size_t b) { return points[a].first < points[b].first; });
  std::vector<size_t> q_by_x(queries.size());
  for (size_t i = 0; i < q_by_x.size(); ++i) q_by_x[i] = i;
  std::sort(q_by_x.begin(), q_by_x.end(), [&](size_t a, size_t b) { return queries[a].first < queries[b].first; });
  std::vector<uint64_t> out(queries.size(), 0);
  size_t next = 0;
  for (size_t q : q_by_x) {
    while (next < by_x.size() && points[by_x[next]].first < queries[q].first) {
      const auto& p = points[by_x[next++]];
      add(static_cast<size_t>(std::lower_bound(ys.begin(), ys.end(), p.second) - ys.begin()));
    }
    out[q] = prefix(static_cast<size_t>(std::lower_bound(ys.begin(), ys.end(), queries[q].second) - ys.begin()));
  }
  return out;
}

}  // namespace

// For every block the number of blocks it meets (itself included) comes from counting the blocks
// that lie wholly above, below, left or right of it, with those counted twice (in a corner) added
// back. The first block that meets another is i (every block it meets comes later); j is the
// first later block it meets, found by one scan.
std::optional<std::pair<size_t, size_t>> first_overlapping_pair(std::span<const CellRect> blocks) {
  const size_t n = blocks.size();
  if (n < 2) return std::nullopt;
  constexpr uint64_t kFlip = std::numeric_limits<uint32_t>::max();
  auto sorted = [&](auto key) {
    std::vector<uint64_t> v;
    v.reserve(n);
    for (const CellRect& b : blocks) v.push_back(key(b));
    std::sort(v.begin(), v.end());
    return v;
  };
  const auto last_rows = sorted([](const CellRect& b) { return uint64_t{b.last_row}; });
  const auto first_rows = sorted([](const CellRect& b) { return uint64_t{b.first_row}; });
  const auto last_cols = sorted([](const CellRect& b) { return uint64_t{b.last_col}; });
  const auto first_cols = sorted([](const CellRect& b) { return uint64_t{b.first_col}; });
  auto below = [](const std::vector<uint64_t>& v, uint64_t x) {  // elements < x
    return static_cast<uint64_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin());
  };
  auto above = [](const std::vector<uint64_t>& v, uint64_t x) {  // elements > x
    return static_cast<uint64_t>(v.end() - std::upper_bound(v.begin(), v.end(), x));
  };

  // Corners: "above" is last row < first row, "below" first row > last row (flipped to <), the
  // same for left and right on columns.
  std::vector<std::pair<uint64_t, uint64_t>> points(n);
  std::vector<std::pair<uint64_t, uint64_t>> queries(n);
  std::vector<uint64_t> corners(n, 0);
  for (int corner = 0; corner < 4; ++corner) {
    const bool up = corner < 2;
    const bool left = corner % 2 == 0;
    for (size_t i = 0; i < n; ++i) {
      const CellRect& b = blocks[i];
      points[i] = {up ? uint64_t{b.last_row} : kFlip - b.first_row, left ? uint64_t{b.last_col} : kFlip - b.first_col};
      queries[i] = {up ? uint64_t{b.first_row} : kFlip - b.last_row, left ? uint64_t{b.first_col} : kFlip - b.last_col};
    }
    const std::vector<uint64_t> counts = count_below_left(points, queries);
    for (size_t i = 0; i < n; ++i) corners[i] += counts[i];
  }
  for (size_t i = 0; i < n; ++i) {
    const CellRect& b = blocks[i];
    const uint64_t apart = below(last_rows, b.first_row) + above(first_rows, b.last_row) +
                           below(last_cols, b.first_col) + above(first_cols, b.last_col) - corners[i];
    if (n - apart < 2) continue;
    for (size_t j = i + 1; j < n; ++j) {
      if (rects_share_a_cell(b, blocks[j])) return std::make_pair(i, j);
    }
  }
  return std::nullopt;
}

namespace {

struct PlannedBlock {
  uint32_t anchor_row;
  uint32_t anchor_col;
  SpillRect rect;
};

Result<SpillRect> spill_rect_of(const SpillCandidate& c, const SpillShapeContext& context) {
  std::optional<SpillShape> shape;
  const FormulaCellScope at_anchor(c.row, c.col);
  if (c.formula) shape = spill_shape(*c.formula, context, c.value);
  const SpillShape s = shape.value_or(spill_row_shape(c.value.as_array().size()));
  return spill_rect(c.row, c.col, s.rows, s.cols);
}

// The spill candidates of a sheet, in row-major order so that failures name the same cells on
// every run.
std::vector<SpillCandidate> collect_spill_candidates(const SheetCells& cells) {
  std::vector<SpillCandidate> out;
  cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
    const Value* value = cells.find_value(row, col);
    if (value == nullptr || !value->is_array()) return;
    if (auto c = parse_array_formula_cell(row, col, Cell{std::string(text), *value})) out.push_back(std::move(*c));
  });
  std::sort(out.begin(), out.end(), [](const SpillCandidate& a, const SpillCandidate& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  return out;
}

// An anchor whose block cannot be written: the sheet and the formula's cell.
struct BlockedSpill {
  SheetKey sheet;
  uint32_t row = 0;
  uint32_t col = 0;
};

// Whether a candidate's block can be written where it is: its rectangle fits the sheet and its
// cells are free.
bool spill_fits(const VmState& state, const SpillCandidate& c, const SpillShapeContext& context,
                SpillRect& rect_out) {
  auto rect = spill_rect_of(c, context);
  if (!rect) return false;
  if (!check_spill_target_free(state, *rect)) return false;
  rect_out = *rect;
  return true;
}

// A blocked anchor keeps its formula and shows #REF! (the error a blocked spill stands for); the
// block it spilled before is cleared and no longer recorded.
Result<void> block_spill(VmState& state, const SheetKey& key, const SpillCandidate& c, std::vector<BlockedSpill>& blocked) {
  std::vector<CellAddress> written;
  if (auto r = clear_spill_anchored_at(state, key, c.row, c.col, written); !r) return r;
  SheetCells& cells = state.workbook.sheets.at(key);
  (void)cells.replace_value(c.row, c.col, Value::error(ErrorCode::Ref));
  written.push_back({c.row, c.col});
  state.flags.occupancy_index_stale = true;
  CellSet& changed = state.workbook.formula.changed_cells[key];
  for (const CellAddress& a : written) changed.insert(a.row, a.col);
  state.flags.recalc_maps_in_step = true;
  mark_dependents_pending(state.workbook, key, written);
  if (auto r = drop_sheet_tiles(state.workbook, key); !r) return r;
  auto& anchors = state.workbook.formula.spill_anchors;
  const uint64_t anchor_key = cell_grid::cell_key(c.row, c.col);
  if (auto it = anchors.find(key); it != anchors.end() && it->second && it->second->contains(anchor_key)) {
    it->second.mut().erase(anchor_key);
  }
  blocked.push_back({key, c.row, c.col});
  return {};
}

// Writes one candidate's block (its shape computed again on the cells as they are now); a block
// that no longer fits blocks the anchor.
Result<void> apply_spill(VmState& state, const SheetKey& key, const SpillCandidate& c, SpillShapeContext& context,
                         std::vector<BlockedSpill>& blocked) {
  SpillRect fitted{};
  if (!spill_fits(state, c, context, fitted)) return block_spill(state, key, c, blocked);
  const SpillRect* rect = &fitted;

  std::vector<CellAddress> written;
  if (auto r = clear_spill_anchored_at(state, key, c.row, c.col, written); !r) return r;
  SheetCells& cells = state.workbook.sheets.at(key);
  std::optional<std::string> formula;
  if (auto text = cells.formula_at(c.row, c.col)) formula = std::string(*text);
  const std::vector<Value>& values = c.value.as_array();
  if (has_cells(*rect)) {
    written.reserve(written.size() + values.size());
    for (uint64_t r = 0; r < rect->rows; ++r) {
      const uint32_t row = static_cast<uint32_t>(c.row + r);
      for (uint64_t k = 0; k < rect->cols; ++k) {
        const uint32_t col = static_cast<uint32_t>(c.col + k);
        const bool anchor = r == 0 && k == 0;
        cells.set(row, col, Cell{anchor ? formula : std::nullopt, values[r * rect->cols + k]});
        written.push_back({row, col});
      }
    }
  } else {
    cells.set(c.row, c.col, Cell{formula, Value()});
    written.push_back({c.row, c.col});
  }
  context.cells_changed();

  state.flags.occupancy_index_stale = true;
  state.workbook.append_cursor.erase(key);
  CellSet& changed = state.workbook.formula.changed_cells[key];
  for (const CellAddress& a : written) changed.insert(a.row, a.col);
  state.flags.recalc_maps_in_step = true;
  mark_dependents_pending(state.workbook, key, written);
  if (auto r = drop_sheet_tiles(state.workbook, key); !r) return r;
  auto& anchors = state.workbook.formula.spill_anchors;
  const uint64_t anchor_key = cell_grid::cell_key(c.row, c.col);
  if (has_cells(*rect)) {
    anchors[key].mut().insert_or_assign(anchor_key, *rect);
  } else if (auto it = anchors.find(key); it != anchors.end() && it->second && it->second->contains(anchor_key)) {
    it->second.mut().erase(anchor_key);
  }
  return {};
}

// Spills the Array results of the active sheet. An anchor whose block leaves the sheet, meets a
// cell in use or meets an earlier anchor's block is blocked instead.
Result<void> spill_sheet(VmState& state, const SheetKey& key, std::vector<BlockedSpill>& blocked) {
  auto sheet_it = state.workbook.sheets.find(key);
  if (sheet_it == state.workbook.sheets.end()) return {};
  const std::vector<SpillCandidate> candidates = collect_spill_candidates(sheet_it->second);
  if (candidates.empty()) return {};
  SpillShapeContext context(state.workbook.sheets, key);

  std::vector<PlannedBlock> planned;
  std::vector<bool> stopped(candidates.size(), false);
  planned.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    SpillRect rect{};
    stopped[i] = !spill_fits(state, candidates[i], context, rect);
    planned.push_back({candidates[i].row, candidates[i].col, rect});
  }

  // Of two blocks that meet, the later anchor is blocked; again until no two meet.
  for (;;) {
    std::vector<CellRect> blocks;
    std::vector<size_t> block_owner;
    for (size_t i = 0; i < planned.size(); ++i) {
      if (stopped[i] || !has_cells(planned[i].rect)) continue;
      blocks.push_back(block_of(planned[i].rect));
      block_owner.push_back(i);
    }
    const auto pair = first_overlapping_pair(blocks);
    if (!pair) break;
    stopped[block_owner[pair->second]] = true;
  }

  for (size_t i = 0; i < candidates.size(); ++i) {
    if (stopped[i]) {
      if (auto r = block_spill(state, key, candidates[i], blocked); !r) return r;
    } else if (auto r = apply_spill(state, key, candidates[i], context, blocked); !r) {
      return r;
    }
  }
  return {};
}

// Formulas that show #REF! are evaluated again: an anchor an earlier spill left blocked spills
// once its way is clear, though nothing it reads has changed.
void revisit_ref_formulas(VmState& state) {
  for (auto& [key, cells] : state.workbook.sheets) {
    std::vector<CellAddress> refs;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view) {
      const Value* v = cells.find_value(row, col);
      if (v != nullptr && v->is_error() && v->as_error() == ErrorCode::Ref) refs.push_back({row, col});
    });
    if (refs.empty()) continue;
    CellSet& pending = state.workbook.formula.pending_recalc[key];
    for (const CellAddress& a : refs) pending.insert(a.row, a.col);
  }
}

Result<void> recalculate_and_spill(VmState& state) {
  const std::vector<SheetKey> order = state.workbook.sheet_order;
  std::vector<BlockedSpill> blocked;
  revisit_ref_formulas(state);
  for (const SheetKey& key : order) {
    if (recalc_canceled(state)) return fail(kMsgRecalcCanceled);
    if (!state.workbook.sheets.contains(key)) continue;
    state.workbook.active_sheet = key;
    if (auto r = vm_recalculate(state); !r) return r;
    if (auto r = spill_sheet(state, key, blocked); !r) return r;
  }
  if (auto r = vm_recalculate(state); !r) return r;
  // The last recalculation may have evaluated a blocked anchor again: it stays blocked.
  for (const BlockedSpill& b : blocked) {
    auto it = state.workbook.sheets.find(b.sheet);
    if (it == state.workbook.sheets.end()) continue;
    const Value* v = it->second.find_value(b.row, b.col);
    if (v != nullptr && v->is_array()) (void)it->second.replace_value(b.row, b.col, Value::error(ErrorCode::Ref));
  }
  return {};
}

}  // namespace

std::string msg_spill_target_occupied(uint32_t row, uint32_t col) {
  return fmt::format("#SPILL!: target cell {}:{} is occupied", row, col);
}

std::string msg_spill_anchors_overlap(uint32_t row_a, uint32_t col_a, uint32_t row_b, uint32_t col_b) {
  return fmt::format("#SPILL!: array anchors {}:{} and {}:{} overlap", row_a, col_a, row_b, col_b);
}

std::optional<SpillCandidate> parse_array_formula_cell(uint32_t row, uint32_t col, const Cell& cell) {
  if (!cell.formula || !cell.value.is_array()) return std::nullopt;
  SpillCandidate out;
  if (auto parsed = formula_parse_expr(*cell.formula)) out.formula = std::move(*parsed);
  out.row = row;
  out.col = col;
  out.value = cell.value;
  return out;
}

Result<void> check_spill_target_free(const VmState& state, const SpillRect& rect) {
  const WorkbookState& wb = state.workbook;
  auto it = wb.sheets.find(wb.active_sheet);
  if (it == wb.sheets.end() || it->second.empty() || !has_cells(rect)) return {};
  std::optional<CellRect> own;
  if (auto a = wb.formula.spill_anchors.find(wb.active_sheet); a != wb.formula.spill_anchors.end() && a->second) {
    if (auto s = a->second->find(cell_grid::cell_key(rect.anchor_row, rect.anchor_col));
        s != a->second->end() && has_cells(s->second)) {
      own = block_of(s->second);
    }
  }
  // The stored cells of the block, not its positions: a block may span far more cells than exist.
  std::optional<CellAddress> first;
  it->second.for_each_in_rect(
      block_of(rect), [&](uint32_t row, uint32_t col, const Value& value, const std::string_view* formula) {
        if (row == rect.anchor_row && col == rect.anchor_col) return;
        if (own && row >= own->first_row && row <= own->last_row && col >= own->first_col && col <= own->last_col) {
          return;
        }
        if (formula == nullptr && value.is_empty()) return;
        if (!first || row < first->row || (row == first->row && col < first->col)) first = CellAddress{row, col};
      });
  if (first) return fail(msg_spill_target_occupied(first->row, first->col));
  return {};
}

Result<void> vm_recalculate_with_spills(VmState& state) {
  // The spill shapes are measured by evaluating arguments, in the workbook's date system too.
  const Date1904Scope dates(state.flags.workbook_date1904);
  const SheetKey active = state.workbook.active_sheet;
  EditSnapshot snapshot = capture_edit_snapshot(state);
  auto outcome = recalculate_and_spill(state);
  state.workbook.active_sheet = active;
  if (!outcome) restore_edit_snapshot(state, std::move(snapshot));
  return outcome;
}

}  // namespace vorpane
