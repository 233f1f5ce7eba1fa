#include "workbook/formula_records.h"

#include "workbook/cell_grid.h"
#include "workbook/workbook_state.h"

#include "types/array_budget.h"
#include "types/flat_map.h"

#include <algorithm>
#include <span>
#include <utility>

namespace vorpane {
namespace {

bool anchors_cell(const PerSheet<Cow<SpillAnchorMap>>& map, std::string_view sheet_key, uint64_t key) {
  if (map.empty()) return false;
  auto it = map.find(sheet_key);
  return it != map.end() && it->second && it->second->contains(key);
}

}  // namespace

Result<void> note_spill_candidate(FormulaRecords& records, std::string_view sheet_key, uint32_t row, uint32_t col,
                                  const Value& value, const SheetCells* cells) {
  if (!value.is_array()) {
    if (records.spill_anchors.empty() && records.blocked_spills.empty() && records.array_formulas.empty()) return {};
    const uint64_t key = cell_grid::cell_key(row, col);
    if (!anchors_cell(records.spill_anchors, sheet_key, key) && !anchors_cell(records.blocked_spills, sheet_key, key) &&
        !anchors_cell(records.array_formulas, sheet_key, key)) {
      return {};
    }
  }
  auto it = records.spill_candidates.find(sheet_key);
  if (it == records.spill_candidates.end()) it = records.spill_candidates.try_emplace(SheetKey(sheet_key)).first;
  it->second.insert(row, col);
  if (!value.is_array()) return {};
  if (auto held = hold_formula_array(value.as_array().size()); !held) return held;
  if (cells != nullptr) {
    CellMap<Value>& previous = records.unspilled_previous[SheetKey(sheet_key)];
    // A cell run again within the recalculation holds its first run's Array by now.
    if (previous.find(row, col) == nullptr) {
      const Value* held = cells->find_value(row, col);
      previous.insert_or_assign(row, col, held != nullptr ? *held : Value());
    }
  }
  return {};
}

void mark_dependents_pending(WorkbookState& wb, std::string_view sheet_key, std::span<const CellAddress> written) {
  FormulaRecords& records = wb.formula;
  if (records.recalc_plans.empty()) return;
  auto plan_it = records.recalc_plans.find(sheet_key);
  if (plan_it == records.recalc_plans.end() || !plan_it->second) return;
  const RecalcPlan& plan = *plan_it->second;
  const auto rect_of = [&](uint32_t i) -> const CellRect& { return plan.range_dependents[i].rect; };

  CellSet pending;
  if (auto p = records.pending_recalc.find(sheet_key); p != records.pending_recalc.end()) {
    pending = std::move(p->second);
  }

  // Written cells first, then every node that this call newly makes pending.
  std::vector<CellAddress> work(written.begin(), written.end());
  FlatSet<uint64_t> seen_cells;
  seen_cells.reserve(work.size());
  auto reach = [&](size_t node) {
    const RecalcNode& n = plan.nodes[node];
    if (pending.insert(n.row, n.col)) work.push_back({n.row, n.col});
  };
  for (size_t k = 0; k < work.size(); ++k) {
    const CellAddress cell = work[k];
    if (!seen_cells.insert(cell_grid::cell_key(cell.row, cell.col)).second) continue;
    for (uint32_t node : plan.dependents_by_cell.of(cell_grid::cell_key(cell.row, cell.col))) reach(node);
    plan.range_index.visit_containing(cell.row, cell.col, rect_of, [&](uint32_t i) { reach(plan.range_dependents[i].node); });
  }
  records.pending_recalc.insert_or_assign(SheetKey(sheet_key), std::move(pending));
}

namespace {

// Sorts the pairs by key, keeping the order of equal keys: by 16-bit digits from the lowest,
// skipping the digits that all keys share (a sheet's keys use two or three of the four).
void stable_sort_by_key(std::vector<std::pair<uint64_t, uint32_t>>& items) {
  if (items.size() < 512) {
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return;
  }
  std::vector<std::pair<uint64_t, uint32_t>> other(items.size());
  std::vector<uint32_t> start(size_t{1} << 16);
  for (unsigned shift = 0; shift < 64; shift += 16) {
    std::fill(start.begin(), start.end(), 0u);
    for (const auto& item : items) ++start[(item.first >> shift) & 0xFFFF];
    if (start[(items.front().first >> shift) & 0xFFFF] == items.size()) continue;
    uint32_t sum = 0;
    for (uint32_t& s : start) sum += std::exchange(s, sum);
    for (const auto& item : items) other[start[(item.first >> shift) & 0xFFFF]++] = item;
    items.swap(other);
  }
}

// When the cells read fill a good part of the rectangle around them (a grid reading its
// neighbours), counts them out by their place in that rectangle: one pass to count, one to place,
// no sort. The readers must come ascending. False, with nothing built, when the rectangle is sparse.
bool build_by_place(std::span<const std::pair<uint64_t, uint32_t>> reads, CellReaders& out) {
  if (reads.size() < 512) return false;
  uint32_t first_row = UINT32_MAX;
  uint32_t last_row = 0;
  uint32_t first_col = UINT32_MAX;
  uint32_t last_col = 0;
  for (const auto& read : reads) {
    const uint32_t row = cell_grid::cell_key_row(read.first);
    const uint32_t col = cell_grid::cell_key_col(read.first);
    first_row = std::min(first_row, row);
    last_row = std::max(last_row, row);
    first_col = std::min(first_col, col);
    last_col = std::max(last_col, col);
  }
  const uint64_t width = uint64_t{last_col} - first_col + 1;
  const uint64_t area = (uint64_t{last_row} - first_row + 1) * width;
  if (area > 4 * uint64_t{reads.size()}) return false;
  const auto place = [&](uint64_t key) {
    return static_cast<size_t>((uint64_t{cell_grid::cell_key_row(key)} - first_row) * width +
                               (cell_grid::cell_key_col(key) - first_col));
  };
  // end[p]: first the count of the cell at place p, then where its readers end.
  std::vector<uint32_t> end(static_cast<size_t>(area), 0);
  for (const auto& read : reads) ++end[place(read.first)];
  uint32_t total = 0;
  size_t cells = 0;
  for (uint32_t& e : end) {
    cells += e != 0 ? 1 : 0;
    total += e;
    e = total - e;  // where the cell's readers start, moved to their end as they are placed
  }
  std::vector<uint32_t> placed(reads.size());
  for (const auto& read : reads) placed[end[place(read.first)]++] = read.second;
  out.keys.clear();
  out.begin.clear();
  out.readers.clear();
  out.keys.reserve(cells);
  out.begin.reserve(cells + 1);
  out.readers.reserve(reads.size());
  uint32_t start = 0;
  size_t p = 0;
  for (uint32_t row = first_row;; ++row) {
    for (uint32_t col = first_col;; ++col) {
      if (end[p] != start) {
        out.keys.push_back(cell_grid::cell_key(row, col));
        out.begin.push_back(static_cast<uint32_t>(out.readers.size()));
        // A reader that reads the cell more than once is listed once (its reads are adjacent).
        for (uint32_t k = start; k < end[p]; ++k) {
          if (k == start || placed[k] != placed[k - 1]) out.readers.push_back(placed[k]);
        }
        start = end[p];
      }
      ++p;
      if (col == last_col) break;
    }
    if (row == last_row) break;
  }
  out.begin.push_back(static_cast<uint32_t>(out.readers.size()));
  out.keys.shrink_to_fit();
  out.begin.shrink_to_fit();
  out.readers.shrink_to_fit();  // a reader listed once for several reads leaves room over
  return true;
}

}  // namespace

void CellReaders::build(std::vector<std::pair<uint64_t, uint32_t>>& reads) {
  // Readers come in any order: by key alone the sort is stable, so sort them first.
  if (!std::is_sorted(reads.begin(), reads.end(), [](const auto& a, const auto& b) { return a.second < b.second; })) {
    std::sort(reads.begin(), reads.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  }
  if (build_by_place(reads, *this)) {
    reads = {};
    return;
  }
  stable_sort_by_key(reads);
  reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
  keys.clear();
  begin.clear();
  readers.clear();
  readers.reserve(reads.size());
  for (size_t k = 0; k < reads.size(); ++k) {
    if (k == 0 || reads[k].first != reads[k - 1].first) {
      keys.push_back(reads[k].first);
      begin.push_back(static_cast<uint32_t>(k));
    }
    readers.push_back(reads[k].second);
  }
  begin.push_back(static_cast<uint32_t>(reads.size()));
  keys.shrink_to_fit();
  begin.shrink_to_fit();
  reads = {};
}

void index_range_dependents(RecalcPlan& plan) {
  plan.range_index.build(plan.range_dependents.size(),
                         [&](uint32_t i) -> const CellRect& { return plan.range_dependents[i].rect; });
}

void drop_recalc_plan(WorkbookState& wb, std::string_view sheet_key) {
  FormulaRecords& records = wb.formula;
  if (auto it = records.recalc_plans.find(sheet_key); it != records.recalc_plans.end()) records.recalc_plans.erase(it);
  if (auto it = records.pending_recalc.find(sheet_key); it != records.pending_recalc.end()) {
    records.pending_recalc.erase(it);
  }
}

}  // namespace vorpane
