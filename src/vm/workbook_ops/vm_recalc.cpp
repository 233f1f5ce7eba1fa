#include "vm/workbook_ops/vm_recalc.h"

#include "formula/cell_rect_index.h"
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "formula/formula_precedents.h"
#include "formula/workbook_recalc.h"
#include "types/stack_guard.h"
#include "types/work_meter.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/table_references.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"
#include "workbook/tile_cache.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

bool canceled(const VmState& state) { return state.run.cancellation && state.run.cancellation->is_cancelled(); }

struct FormulaCell {
  uint32_t row;
  uint32_t col;
  std::string text;
};

// A cell's parse through the sheet's cache: the node of the formula, or nothing when its text does
// not parse or names a sheet (the active-sheet path never evaluates those; they keep their value).
// A parse that ran out of stack fails the recalculation and is not cached.
Result<std::optional<RecalcNode>> recalc_parse_formula_cached(const FormulaCell& cell,
                                                              CellMap<FormulaParseEntry>& cache) {
  FormulaExprPtr expr;
  if (const FormulaParseEntry* entry = cache.find(cell.row, cell.col); entry != nullptr && entry->text == cell.text) {
    expr = entry->expr;
  } else {
    const uint64_t stack_low_before = native_stack_low_count();
    auto parsed = formula_parse_expr(cell.text);
    if (!parsed && native_stack_low_count() != stack_low_before) return fail(std::move(parsed.error()));
    if (parsed) expr = std::make_shared<const FormulaExpr>(std::move(*parsed));
    cache.insert_or_assign(cell.row, cell.col, FormulaParseEntry{cell.text, expr});
  }
  if (!expr || formula_expr_has_sheet_prefix(*expr)) return std::nullopt;
  return std::optional<RecalcNode>(RecalcNode{cell.row, cell.col, std::move(expr)});
}

// The spill blocks of the sheet (rows and columns above 0), in anchor order.
struct SpillBlock {
  CellRect rect;
  uint64_t anchor;
};
std::vector<SpillBlock> spill_blocks_of(const VmState& state, std::string_view sheet_key) {
  std::vector<SpillBlock> out;
  const auto& anchors = state.workbook.formula.spill_anchors;
  auto it = anchors.find(sheet_key);
  if (it == anchors.end() || !it->second) return out;
  for (const auto& [anchor, spill] : *it->second) {
    if (spill.rows == 0 || spill.cols == 0) continue;
    const uint64_t last_row = std::min<uint64_t>(uint64_t{spill.anchor_row} + spill.rows - 1, UINT32_MAX);
    const uint64_t last_col = std::min<uint64_t>(uint64_t{spill.anchor_col} + spill.cols - 1, UINT32_MAX);
    out.push_back({CellRect{spill.anchor_row, spill.anchor_col, static_cast<uint32_t>(last_row),
                            static_cast<uint32_t>(last_col)},
                   anchor});
  }
  std::sort(out.begin(), out.end(), [](const SpillBlock& a, const SpillBlock& b) { return a.anchor < b.anchor; });
  return out;
}

bool rect_contains(const CellRect& r, uint32_t row, uint32_t col) {
  return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}
bool rects_meet(const CellRect& a, const CellRect& b) {
  return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col && b.first_col <= a.last_col;
}
CellRect normalised_rect(const FormulaExpr& range) {
  return CellRect{std::min(range.row1(), range.row2()), std::min(range.col1(), range.col2()),
                  std::max(range.row1(), range.row2()), std::max(range.col1(), range.col2())};
}

// What the plan's edges are built from: the nodes by cell, the row index, the sheet's spill blocks.
struct PlanIndex {
  const FlatMap<uint64_t, size_t>& node_by_cell;
  const CellRectIndexBothWays<size_t>& rows;
  const std::vector<SpillBlock>& spills;
};

// The nodes a node reads, for ordering: cell references (a cell inside a spill block stands for the
// block's anchor) and every node inside a range or anchoring a spill block the range meets. Each
// node may come more than once; the caller keeps each once.
template <class F>
void collect_formula_precedents(const FormulaExpr& expr, const PlanIndex& index, F&& add) {
  if (expr.is(FormulaExprKind::CellRef)) {
    uint64_t cell = cell_grid::cell_key(expr.row(), expr.col());
    for (const SpillBlock& s : index.spills) {
      if (rect_contains(s.rect, expr.row(), expr.col())) {
        cell = s.anchor;
        break;
      }
    }
    if (auto it = index.node_by_cell.find(cell); it != index.node_by_cell.end()) add(it->second);
    return;
  }
  if (expr.is(FormulaExprKind::Range)) {
    const CellRect rect = normalised_rect(expr);
    index.rows.visit_in_rect(rect, [&](uint32_t, uint32_t, size_t node) {
      add(node);
      return true;
    });
    for (const SpillBlock& s : index.spills) {
      if (!rects_meet(s.rect, rect)) continue;
      if (auto it = index.node_by_cell.find(s.anchor); it != index.node_by_cell.end()) add(it->second);
    }
    return;
  }
  for (const FormulaExpr& child : expr.children()) collect_formula_precedents(child, index, add);
}

// The cells and rectangles a node reads, for the reverse dependencies (no spill redirection).
template <class Cell, class Rect>
void collect_formula_references(const FormulaExpr& expr, Cell&& on_cell, Rect&& on_rect) {
  if (expr.is(FormulaExprKind::CellRef)) {
    on_cell(expr.row(), expr.col());
    return;
  }
  if (expr.is(FormulaExprKind::Range)) {
    on_rect(normalised_rect(expr));
    return;
  }
  for (const FormulaExpr& child : expr.children()) collect_formula_references(child, on_cell, on_rect);
}

std::shared_ptr<RecalcPlan> build_plan(const VmState& state, const SheetKey& key, std::vector<RecalcNode> nodes) {
  auto plan = std::make_shared<RecalcPlan>();
  plan->nodes = std::move(nodes);
  const size_t n = plan->nodes.size();
  CellRectIndexBothWays<size_t> rows;
  rows.reserve(n);
  plan->node_by_cell.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const RecalcNode& node = plan->nodes[i];
    plan->node_by_cell.emplace(cell_grid::cell_key(node.row, node.col), i);
    rows.add(node.row, node.col, i);
  }
  rows.finish();
  const std::vector<SpillBlock> spills = spill_blocks_of(state, key);
  const PlanIndex index{plan->node_by_cell, rows, spills};

  // Edges: p -> i for every node p that i reads, p != i, each once.
  std::vector<std::vector<size_t>> dependents(n);
  std::vector<size_t> in_degree(n, 0);
  std::vector<size_t> stamp(n, 0);
  for (size_t i = 0; i < n; ++i) {
    collect_formula_precedents(*plan->nodes[i].expr, index, [&](size_t p) {
      if (stamp[p] == i + 1) return;
      stamp[p] = i + 1;
      if (p == i) return;
      dependents[p].push_back(i);
      ++in_degree[i];
    });
  }

  // Order: Kahn's method, first in first out, ties by node index; cycles last by index.
  plan->order.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (in_degree[i] == 0) plan->order.push_back(i);
  }
  std::vector<bool> placed(n, false);
  for (size_t head = 0; head < plan->order.size(); ++head) {
    const size_t node = plan->order[head];
    placed[node] = true;
    for (size_t d : dependents[node]) {
      if (--in_degree[d] == 0) plan->order.push_back(d);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (!placed[i]) plan->order.push_back(i);
  }

  // Reverse dependencies; nodes come in increasing order, so a list already ending in i has it.
  for (size_t i = 0; i < n; ++i) {
    if (!plan->has_volatile && formula_calls_volatile(*plan->nodes[i].expr)) plan->has_volatile = true;
    collect_formula_references(
        *plan->nodes[i].expr,
        [&](uint32_t row, uint32_t col) {
          std::vector<size_t>& readers = plan->dependents_by_cell[cell_grid::cell_key(row, col)];
          if (readers.empty() || readers.back() != i) readers.push_back(i);
        },
        [&](const CellRect& rect) { plan->range_dependents.push_back(RangeDependent{rect, i}); });
  }
  index_range_dependents(*plan);
  return plan;
}

// Evaluates one node against the active sheet and stores the value in its cell (a missing cell
// drops the value). Returns the evaluation's failure message.
Result<bool> evaluate_node(VmState& state, const SheetKey& key, const RecalcNode& node, size_t position, size_t count) {
  auto value = eval_in_active_sheet(position, count, *node.expr, state.workbook);
  if (!value) return fail(std::move(value.error()));
  auto it = state.workbook.sheets.find(key);
  if (it == state.workbook.sheets.end()) return false;
  return it->second.replace_value(node.row, node.col, std::move(*value));
}

// Walks the plan's order, evaluating the nodes `selected` accepts, checking the cancellation handle
// before every step. Drops the sheet's tiles when something was written, and marks the occupancy
// indexes stale as well when the walk fails after a write.
template <class Selected>
Result<void> run_plan(VmState& state, const SheetKey& key, const RecalcPlan& plan, Selected&& selected) {
  const size_t position = sheet_position(state.workbook, key).value_or(1);
  const size_t count = state.workbook.sheet_order.size();
  bool wrote = false;
  Result<void> outcome;
  for (size_t node : plan.order) {
    if (canceled(state)) {
      outcome = fail(kMsgRecalcCanceled);
      break;
    }
    if (!selected(node)) continue;
    // Each formula is work of its own (its parse and bookkeeping), so that a recalculation of
    // many small formulas started by a macro stops near the run's deadline too.
    if (work_must_stop(8 * kWorkUnitsPerCell)) {
      outcome = fail(work_stop_message());
      break;
    }
    auto written = evaluate_node(state, key, plan.nodes[node], position, count);
    if (!written) {
      outcome = fail(std::move(written.error()));
      break;
    }
    wrote = wrote || *written;
  }
  if (wrote) {
    if (!outcome) state.flags.occupancy_index_stale = true;
    if (auto r = drop_sheet_tiles(state.workbook, key); !r && outcome) return r;
  }
  return outcome;
}

// The plan is still good when the sheet holds exactly its formulas with the same parses.
bool plan_matches_cells(const RecalcPlan& plan, const SheetCells& cells, const CellMap<FormulaParseEntry>* cache) {
  if (cells.formula_count() != plan.nodes.size()) return false;
  for (const RecalcNode& node : plan.nodes) {
    const auto text = cells.formula_at(node.row, node.col);
    if (!text) return false;
    if (cache != nullptr) {
      if (const FormulaParseEntry* entry = cache->find(node.row, node.col); entry != nullptr && entry->text == *text) {
        if (!entry->expr) return false;
        if (entry->expr == node.expr || *entry->expr == *node.expr) continue;
        return false;
      }
    }
    auto parsed = formula_parse_expr(*text);
    if (!parsed || !(*parsed == *node.expr)) return false;
  }
  return true;
}

Result<void> incremental_run(VmState& state, const SheetKey& key, const RecalcPlanPtr& plan) {
  FormulaRecords& records = state.workbook.formula;
  auto pending_it = records.pending_recalc.find(key);
  if (pending_it == records.pending_recalc.end()) return {};
  const CellSet pending = std::move(pending_it->second);
  records.pending_recalc.erase(pending_it);
  std::vector<bool> marked(plan->nodes.size(), false);
  pending.for_each([&](uint32_t row, uint32_t col) {
    if (auto it = plan->node_by_cell.find(cell_grid::cell_key(row, col)); it != plan->node_by_cell.end()) {
      marked[it->second] = true;
    }
  });
  auto outcome = run_plan(state, key, *plan, [&](size_t node) { return static_cast<bool>(marked[node]); });
  if (!outcome) return outcome;
  state.flags.occupancy_index_stale = true;
  return {};
}

Result<void> full_run(VmState& state, const SheetKey& key) {
  auto sheet_it = state.workbook.sheets.find(key);
  if (sheet_it == state.workbook.sheets.end()) return fail(kMsgActiveSheetMissing);
  std::vector<FormulaCell> formulas;
  formulas.reserve(sheet_it->second.formula_count());
  CellSet formula_cells;
  sheet_it->second.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
    formulas.push_back(FormulaCell{row, col, std::string(text)});
    formula_cells.insert(row, col);
  });
  // The cell map has no order of its own; rows then columns make the node order repeatable.
  std::sort(formulas.begin(), formulas.end(),
            [](const FormulaCell& a, const FormulaCell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });

  CellMap<FormulaParseEntry>& cache = state.workbook.formula.parse_cache[key];
  prune_formula_parse_cache(cache, formula_cells);
  std::vector<RecalcNode> nodes;
  nodes.reserve(formulas.size());
  for (const FormulaCell& cell : formulas) {
    auto node = recalc_parse_formula_cached(cell, cache);
    if (!node) return fail(std::move(node.error()));
    if (*node) nodes.push_back(std::move(**node));
  }

  RecalcPlanPtr plan = build_plan(state, key, std::move(nodes));
  state.workbook.formula.recalc_plans.insert_or_assign(key, plan);
  auto outcome = run_plan(state, key, *plan, [](size_t) { return true; });
  if (!outcome) return outcome;
  if (!plan->nodes.empty()) state.flags.occupancy_index_stale = true;
  state.workbook.formula.pending_recalc.erase(key);
  return {};
}

// After the workbook path wrote values, no cached tile of any sheet may serve the old ones.
Result<void> drop_all_tiles(VmState& state) {
  for (const auto& entry : state.workbook.sheets) {
    if (auto r = drop_sheet_tiles(state.workbook, entry.first); !r) return r;
  }
  return {};
}

// The formula stamps and names that decide whether the workbook path is needed.
WorkbookPathDecline workbook_path_inputs(const VmState& state, NameMap names,
                                         const StructuredReferenceMap& structured_references) {
  WorkbookPathDecline out;
  for (const auto& [key, cells] : state.workbook.sheets) {
    if (cells.formula_count() != 0) out.formula_stamps.emplace_back(key, cells.formula_stamp());
  }
  std::sort(out.formula_stamps.begin(), out.formula_stamps.end());
  out.names = std::move(names);
  out.local_names = state.workbook.sheet_names;
  out.structured_references = structured_references;
  return out;
}

}  // namespace

Result<void> vm_recalculate(VmState& state) {
  if (canceled(state)) return fail(kMsgRecalcCanceled);
  const SheetKey key = state.workbook.active_sheet;
  state.workbook.append_cursor.erase(key);

  // The workbook path, with the tables' structured references and the names they stand for (a
  // table's name replaces a defined name of the same key).
  TableReferenceMaps tables = table_reference_map(state.workbook);
  NameMap names = workbook_name_map(state);
  for (auto& [name, range] : tables.ranges) names.insert_or_assign(name, std::move(range));
  FormulaRecords& records = state.workbook.formula;
  const bool full = !state.flags.recalc_maps_in_step || state.flags.formulas_changed;
  // The workbook path looks at every formula before it declines; when neither the formulas nor the
  // names changed since it last declined, it would decline again.
  WorkbookPathDecline seen = workbook_path_inputs(state, std::move(names), tables.references);
  Result<bool> done = false;
  if (!records.workbook_path_declined || !(*records.workbook_path_declined == seen)) {
    // The graph it used is kept even when the evaluation fails: it depends on the formulas alone.
    WorkbookRecalcGraphPtr graph = records.workbook_graph;
    done = recalculate_workbook(state.workbook.sheets, seen.names, state.workbook.sheet_names,
                                seen.structured_references, records.changed_cells, full, &records.parse_cache,
                                &graph);
    records.workbook_graph = std::move(graph);
    if (done && !*done) records.workbook_path_declined = std::make_shared<const WorkbookPathDecline>(std::move(seen));
  }
  if (!done) {
    // Values written before the failure stay; the caches must not keep serving the old ones.
    state.flags.occupancy_index_stale = true;
    if (auto r = drop_all_tiles(state); !r) return r;
    return fail(std::move(done.error()));
  }
  if (*done) {
    records.recalc_plans.clear();
    records.pending_recalc.clear();
    records.changed_cells.clear();
    if (auto r = drop_all_tiles(state); !r) return r;
    state.flags.formulas_changed = false;
    state.flags.occupancy_index_stale = true;
    state.flags.recalc_maps_in_step = true;
    return {};
  }

  // The active-sheet path.
  if (!state.flags.recalc_maps_in_step) {
    if (auto it = records.recalc_plans.find(key); it != records.recalc_plans.end()) {
      const SheetCells* cells = find_sheet_cells(state.workbook, key);
      const CellMap<FormulaParseEntry>* cache = nullptr;
      if (auto c = records.parse_cache.find(key); c != records.parse_cache.end()) cache = &c->second;
      if (it->second == nullptr || cells == nullptr || !plan_matches_cells(*it->second, *cells, cache)) {
        drop_recalc_plan(state.workbook, key);
      }
    }
  }
  if (auto it = records.recalc_plans.find(key); it != records.recalc_plans.end() && it->second) {
    const RecalcPlanPtr plan = it->second;
    return incremental_run(state, key, plan);
  }
  return full_run(state, key);
}

Result<void> set_calculation_suspended(VmState& state, bool suspended) {
  const bool was = state.flags.calculation_suspended;
  state.flags.calculation_suspended = suspended;
  if (!suspended && was) return vm_recalculate(state);
  return {};
}

}  // namespace vorpane
