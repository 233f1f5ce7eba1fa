#include "vm/workbook_ops/cell_writes.h"

#include "formula/formula_cell_place.h"
#include "formula/plan_references.h"
#include "formula/reference_sheets.h"
#include "formula/workbook_recalc.h"
#include "vm/engine/trace.h"
#include "vm/engine/vba_messages.h"
#include "types/array_budget.h"
#include "types/ascii.h"
#include "types/number_format.h"
#include "types/vba_array.h"
#include "types/unicode.h"
#include "types/work_meter.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/occupancy_search.h"
#include "vm/value_budgets.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/spill_recalc.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "vm/workbook_ops/workbook_hooks.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_styles.h"
#include "types/flat_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <type_traits>

namespace vorpane {
namespace {

bool outside_grid(uint32_t row, uint32_t col) {
  return row < 1 || row > kMaxSheetRows || col < 1 || col > kMaxSheetCols;
}

// The last row or column of a spill block, saturated to the coordinate space.
uint32_t spill_end(uint32_t anchor, uint64_t extent) {
  if (extent == 0) return anchor - 1;
  const uint64_t end = uint64_t{anchor} + extent - 1;
  return static_cast<uint32_t>(std::min<uint64_t>(end, std::numeric_limits<uint32_t>::max()));
}

CellRect spill_block(const SpillRect& s) {
  return CellRect{s.anchor_row, s.anchor_col, spill_end(s.anchor_row, s.rows), spill_end(s.anchor_col, s.cols)};
}

// The anchors a write blocked show #SPILL! now: what reads them runs again.
void note_blocked_anchors(VmState& state, const SheetKey& key, const std::vector<CellAddress>& anchors, bool plan_kept) {
  if (anchors.empty()) return;
  CellSet& set = state.workbook.formula.changed_cells[key];
  for (const CellAddress& a : anchors) set.insert(a.row, a.col);
  if (plan_kept) mark_dependents_pending(state.workbook, key, anchors);
}

void add_changed(VmState& state, const SheetKey& key, const std::vector<CellAddress>& cells) {
  if (cells.empty()) return;
  CellSet& set = state.workbook.formula.changed_cells[key];
  for (const CellAddress& a : cells) set.insert(a.row, a.col);
}

// The sheet's plan when a value write into `written` (the target and the spilled cells it
// cleared) leaves it good: the records were in step with the cells before the write (an edit that
// bypassed them, such as a paste, leaves the plan to be checked), none of the cells holds a formula
// or is a node, and no node is volatile. Nothing otherwise.
const RecalcPlan* plan_kept_by_value_write(const VmState& state, std::string_view key,
                                           const std::vector<CellAddress>& written) {
  if (!state.flags.recalc_maps_in_step) return nullptr;
  const auto& plans = state.workbook.formula.recalc_plans;
  auto plan_it = plans.find(key);
  if (plan_it == plans.end() || !plan_it->second || plan_it->second->has_volatile) return nullptr;
  const RecalcPlan& plan = *plan_it->second;
  auto sheet_it = state.workbook.sheets.find(key);
  for (const CellAddress& a : written) {
    if (sheet_it != state.workbook.sheets.end() && sheet_it->second.has_formula(a.row, a.col)) return nullptr;
    if (plan.node_by_cell.contains(cell_grid::cell_key(a.row, a.col))) return nullptr;
  }
  return &plan;
}

// Whether a value write into `written` leaves the workbook-wide graph good, so that the cells it
// adds to the changed cells are all the next workbook-wide recalculation needs: the records were in
// step with the cells before the write, the graph was built from the present formulas and holds no
// volatile call (those formulas all run again after such a write, as before), and none of the
// written cells holds a formula.
bool workbook_graph_kept_by_value_write(const VmState& state, std::string_view key,
                                        const std::vector<CellAddress>& written) {
  if (!state.flags.recalc_maps_in_step) return false;
  const auto& graph = state.workbook.formula.workbook_graph;
  if (graph == nullptr || graph->has_volatile || !workbook_graph_fits_sheets(*graph, state.workbook.sheets)) {
    return false;
  }
  auto sheet_it = state.workbook.sheets.find(key);
  if (sheet_it == state.workbook.sheets.end()) return true;
  return std::none_of(written.begin(), written.end(),
                      [&](const CellAddress& a) { return sheet_it->second.has_formula(a.row, a.col); });
}

}  // namespace

std::string msg_cell_coordinates(uint32_t row, uint32_t col) {
  return fmt::format("cell coordinates must be within row 1..={} and column 1..={}; got row {}, column {}",
                     kMaxSheetRows, kMaxSheetCols, row, col);
}

std::string msg_write_sheet_not_found(std::string_view key) { return fmt::format("sheet '{}' not found", key); }

Result<void> clear_spill_anchored_at(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col,
                                     std::vector<CellAddress>& cleared) {
  auto& anchors = state.workbook.formula.spill_anchors;
  auto it = anchors.find(sheet_key);
  if (it == anchors.end() || !it->second) return {};
  const uint64_t anchor_key = cell_grid::cell_key(row, col);
  auto found = it->second->find(anchor_key);
  if (found == it->second->end()) return {};
  const CellRect block = spill_block(found->second);
  it->second.mut().erase(anchor_key);

  if (auto cells_it = state.workbook.sheets.find(sheet_key); cells_it != state.workbook.sheets.end()) {
    SheetCells& cells = cells_it->second;
    std::vector<CellAddress> spilled;
    cells.for_each_in_rect(block, [&](uint32_t r, uint32_t c, const Value&, const std::string_view*) {
      if (r != row || c != col) spilled.push_back({r, c});
    });
    std::sort(spilled.begin(), spilled.end(), [](const CellAddress& a, const CellAddress& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    for (const CellAddress& a : spilled) {
      cells.erase(a.row, a.col);
      cleared.push_back(a);
    }
  }
  return drop_sheet_tiles(state.workbook, sheet_key);
}

void rerun_spill_anchor(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col) {
  FormulaRecords& records = state.workbook.formula;
  auto plan = records.recalc_plans.find(sheet_key);
  if (state.flags.recalc_maps_in_step && plan != records.recalc_plans.end() && plan->second &&
      plan->second->node_by_cell.contains(cell_grid::cell_key(row, col))) {
    records.pending_recalc[SheetKey(sheet_key)].insert(row, col);
    const CellAddress anchor[] = {{row, col}};
    mark_dependents_pending(state.workbook, sheet_key, anchor);
    return;
  }
  state.flags.formulas_changed = true;
}

Result<void> block_spill_at(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col,
                            std::vector<CellAddress>& cleared) {
  FormulaRecords& records = state.workbook.formula;
  auto it = records.spill_anchors.find(sheet_key);
  if (it == records.spill_anchors.end() || !it->second) return {};
  const uint64_t anchor = cell_grid::cell_key(row, col);
  auto found = it->second->find(anchor);
  if (found == it->second->end()) return {};
  const SpillRect rect = found->second;
  if (auto r = clear_spill_anchored_at(state, sheet_key, row, col, cleared); !r) return r;
  records.blocked_spills[SheetKey(sheet_key)].mut().insert_or_assign(anchor, rect);
  if (auto cells = state.workbook.sheets.find(sheet_key); cells != state.workbook.sheets.end()) {
    (void)cells->second.replace_value(row, col, Value::error(ErrorCode::Spill));
  }
  return {};
}

Result<void> block_spills_reached(VmState& state, std::string_view sheet_key, const CellRect& written,
                                  const std::function<bool(uint32_t, uint32_t)>& is_written, bool values,
                                  std::vector<CellAddress>& cleared, std::vector<CellAddress>& anchors) {
  const FormulaRecords& records = state.workbook.formula;
  const auto meets = [&](const SpillRect& s) {
    if (s.rows == 0 || s.cols == 0) return false;
    const uint64_t last_row = uint64_t{s.anchor_row} + s.rows - 1;
    const uint64_t last_col = uint64_t{s.anchor_col} + s.cols - 1;
    if (last_row < written.first_row || s.anchor_row > written.last_row || last_col < written.first_col ||
        s.anchor_col > written.last_col) {
      return false;
    }
    if (is_written(s.anchor_row, s.anchor_col)) return false;
    const uint64_t r0 = std::max<uint64_t>(s.anchor_row, written.first_row);
    const uint64_t r1 = std::min<uint64_t>(last_row, written.last_row);
    const uint64_t c0 = std::max<uint64_t>(s.anchor_col, written.first_col);
    const uint64_t c1 = std::min<uint64_t>(last_col, written.last_col);
    for (uint64_t r = r0; r <= r1; ++r) {
      for (uint64_t c = c0; c <= c1; ++c) {
        if (is_written(static_cast<uint32_t>(r), static_cast<uint32_t>(c))) return true;
      }
    }
    return false;
  };
  std::vector<CellAddress> live;
  std::vector<CellAddress> waiting;
  if (auto it = records.spill_anchors.find(sheet_key); it != records.spill_anchors.end() && it->second) {
    for (const auto& [anchor, spill] : *it->second) {
      if (meets(spill)) live.push_back({spill.anchor_row, spill.anchor_col});
    }
  }
  if (auto it = records.blocked_spills.find(sheet_key); it != records.blocked_spills.end() && it->second) {
    for (const auto& [anchor, spill] : *it->second) {
      if (meets(spill)) waiting.push_back({spill.anchor_row, spill.anchor_col});
    }
  }
  for (const CellAddress& a : live) {
    if (!values) {
      rerun_spill_anchor(state, sheet_key, a.row, a.col);
      continue;
    }
    if (auto r = block_spill_at(state, sheet_key, a.row, a.col, cleared); !r) return r;
    anchors.push_back(a);
  }
  for (const CellAddress& a : waiting) rerun_spill_anchor(state, sheet_key, a.row, a.col);
  return {};
}


bool sheet_has_spill_records(const VmState& state, std::string_view sheet_key) {
  const FormulaRecords& records = state.workbook.formula;
  for (const auto* map : {&records.spill_anchors, &records.blocked_spills, &records.array_formulas}) {
    if (map->empty()) continue;
    auto it = map->find(sheet_key);
    if (it != map->end() && it->second && !it->second->empty()) return true;
  }
  return false;
}

Result<void> settle_spills_of_write(VmState& state, std::string_view sheet_key, const CellRect& written,
                                    const std::function<bool(uint32_t, uint32_t)>& is_written, bool values,
                                    std::vector<CellAddress>& cleared, std::vector<CellAddress>& blocked) {
  if (!sheet_has_spill_records(state, sheet_key)) return {};
  FormulaRecords& records = state.workbook.formula;
  const auto anchored_in_write = [&](const SpillRect& s) {
    return s.anchor_row >= written.first_row && s.anchor_row <= written.last_row &&
           s.anchor_col >= written.first_col && s.anchor_col <= written.last_col &&
           is_written(s.anchor_row, s.anchor_col);
  };
  std::vector<CellAddress> reached;
  if (auto sa = records.spill_anchors.find(sheet_key); sa != records.spill_anchors.end() && sa->second) {
    for (const auto& [anchor, spill] : *sa->second) {
      if (anchored_in_write(spill)) reached.push_back({spill.anchor_row, spill.anchor_col});
    }
  }
  std::sort(reached.begin(), reached.end(), [](const CellAddress& a, const CellAddress& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  for (const CellAddress& a : reached) {
    if (auto r = clear_spill_anchored_at(state, sheet_key, a.row, a.col, cleared); !r) return r;
  }
  for (auto* map : {&records.blocked_spills, &records.array_formulas}) {
    auto it = map->find(sheet_key);
    if (it == map->end() || !it->second) continue;
    std::vector<uint64_t> gone;
    for (const auto& [anchor, spill] : *it->second) {
      if (anchored_in_write(spill)) gone.push_back(anchor);
    }
    for (const uint64_t anchor : gone) it->second.mut().erase(anchor);
  }
  return block_spills_reached(state, sheet_key, written, is_written, values, cleared, blocked);
}

namespace {

Result<void> write_value_block_steps(VmState& state, std::string_view sheet, uint32_t first_row, uint32_t first_col,
                                     std::vector<std::vector<Value>> rows) {
  const SheetKey key = sheet_key_of(sheet);
  push_undo_snapshot(state);

  size_t value_count = 0;
  size_t widest = 0;
  for (const auto& r : rows) {
    value_count += r.size();
    widest = std::max(widest, r.size());
  }

  // Spills go first: one whose anchor is written is cleared, one whose other cells are written is
  // blocked; their removed cells join the written list.
  std::vector<CellAddress> cleared;
  std::vector<CellAddress> blocked;
  FormulaRecords& records = state.workbook.formula;
  const auto is_written = [&](uint32_t r, uint32_t c) {
    if (r < first_row || r - first_row >= rows.size()) return false;
    return c >= first_col && c - first_col < rows[r - first_row].size();
  };
  if (!rows.empty() && widest != 0 && sheet_has_spill_records(state, key)) {
    bool values = false;
    for (const auto& r : rows) {
      values = values || std::any_of(r.begin(), r.end(), [](const Value& v) { return !v.is_empty(); });
    }
    const CellRect area{first_row, first_col, first_row + static_cast<uint32_t>(rows.size()) - 1,
                        first_col + static_cast<uint32_t>(widest) - 1};
    if (auto r = settle_spills_of_write(state, key, area, is_written, values, cleared, blocked); !r) return r;
  }

  // Does the write reach a formula: a formula cell among the written cells, or a plan node?
  bool formulas_affected = false;
  auto sheet_it = state.workbook.sheets.find(key);
  SheetCells* cells = sheet_it == state.workbook.sheets.end() ? nullptr : &sheet_it->second;
  auto for_each_target = [&](auto&& f) {
    for (size_t i = 0; i < rows.size(); ++i) {
      for (size_t j = 0; j < rows[i].size(); ++j) {
        if (f(first_row + static_cast<uint32_t>(i), first_col + static_cast<uint32_t>(j))) return;
      }
    }
    for (const CellAddress& a : cleared) {
      if (f(a.row, a.col)) return;
    }
  };
  if (cells != nullptr && cells->formula_count() != 0) {
    for_each_target([&](uint32_t r, uint32_t c) { return formulas_affected = cells->has_formula(r, c); });
  }
  const auto plan_it = records.recalc_plans.find(key);
  const RecalcPlan* plan = plan_it == records.recalc_plans.end() ? nullptr : plan_it->second.get();
  if (!formulas_affected && plan != nullptr && !plan->node_by_cell.empty()) {
    for_each_target([&](uint32_t r, uint32_t c) {
      return formulas_affected = plan->node_by_cell.contains(cell_grid::cell_key(r, c));
    });
  }

  state.flags.occupancy_index_stale = true;
  state.workbook.append_cursor.erase(key);
  if (cells == nullptr) return {};

  // The list of written cells, kept only where something reads it afterwards.
  std::vector<CellAddress> targets;
  if (plan != nullptr && !formulas_affected) {
    targets.reserve(value_count + cleared.size());
    for_each_target([&](uint32_t r, uint32_t c) {
      targets.push_back({r, c});
      return false;
    });
  }

  if (value_count != 0) {
    // The rectangle that every row covers.
    size_t narrowest = widest;
    for (const auto& r : rows) narrowest = std::min(narrowest, r.size());
    if (narrowest != 0) {
      cells->reserve_rect(first_row, first_col, first_row + static_cast<uint32_t>(rows.size()) - 1,
                          first_col + static_cast<uint32_t>(narrowest) - 1);
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each row is charged to the work meter, so that a block of millions of cells stops near the
    // deadline; the caller takes back the rows stored before.
    if (work_must_stop((rows[i].size() + 1) * kWorkUnitsPerCell)) return fail(work_stop_message());
    for (const Value& v : rows[i]) check_scalar_cell_value(v);
    cells->store_row(first_row + static_cast<uint32_t>(i), first_col, rows[i]);
  }

  CellSet& changed = records.changed_cells[key];
  for (size_t i = 0; i < rows.size(); ++i) {
    changed.insert_row_run(first_row + static_cast<uint32_t>(i), first_col, static_cast<uint32_t>(rows[i].size()));
  }
  for (const CellAddress& a : cleared) changed.insert(a.row, a.col);

  state.flags.recalc_maps_in_step = true;
  if (formulas_affected) state.flags.formulas_changed = true;

  if (value_count <= kWriteThroughMaxValues) {
    std::vector<WrittenCell> written;
    written.reserve(value_count);
    for (size_t i = 0; i < rows.size(); ++i) {
      for (size_t j = 0; j < rows[i].size(); ++j) {
        const uint32_t r = first_row + static_cast<uint32_t>(i);
        const uint32_t c = first_col + static_cast<uint32_t>(j);
        written.push_back({r, c, cells->find_value(r, c)});
      }
    }
    if (auto r = write_through_tiles(state.workbook, key, written); !r) return r;
  } else {
    if (auto r = drop_tiles_in_rect(state.workbook, key, first_row, first_col,
                                    first_row + static_cast<uint32_t>(rows.size()) - 1,
                                    first_col + static_cast<uint32_t>(widest) - 1);
        !r) {
      return r;
    }
  }

  if (formulas_affected) {
    drop_recalc_plan(state.workbook, key);
  } else if (plan != nullptr) {
    mark_dependents_pending(state.workbook, key, targets);
  }
  note_blocked_anchors(state, key, blocked, !formulas_affected && plan != nullptr);
  return {};
}

}  // namespace

// A failed write (memory running out, the deadline or a cancellation halfway) leaves the workbook
// as it was.
Result<void> write_value_block(VmState& state, std::string_view sheet, uint32_t first_row, uint32_t first_col,
                               std::vector<std::vector<Value>> rows) {
  CellEditRollback rollback(state, sheet_key_of(sheet));
  Result<void> written = write_value_block_steps(state, sheet, first_row, first_col, std::move(rows));
  if (!written && work_stopped()) return written;
  rollback.commit();
  return written;
}

uint32_t append_row_target(const VmState& state, std::string_view sheet_key) {
  uint32_t row = 1;
  if (auto it = state.workbook.append_cursor.find(sheet_key); it != state.workbook.append_cursor.end()) {
    row = it->second;
  } else if (const SheetCells* cells = find_sheet_cells(state.workbook, sheet_key)) {
    if (auto used = cells->used_range()) row = used->first + 1;
  }
  return row;
}

Result<uint32_t> append_row_values(VmState& state, std::string_view sheet_key, std::vector<Value> values) {
  const uint32_t row = append_row_target(state, sheet_key);
  // The whole row must fit the grid before any of it is written: below the last row, or with more
  // values than columns, the first cell that does not fit is named.
  if (row > kMaxSheetRows) return fail(msg_cell_coordinates(row, 1));
  if (values.size() > kMaxSheetCols) return fail(msg_cell_coordinates(row, kMaxSheetCols + 1));
  const bool all_empty = std::all_of(values.begin(), values.end(), [](const Value& v) { return v.is_empty(); });
  std::vector<std::vector<Value>> rows;
  rows.push_back(std::move(values));
  if (auto r = write_value_block(state, sheet_key, row, 1, std::move(rows)); !r) return fail(r.error());
  state.workbook.append_cursor.insert_or_assign(SheetKey(sheet_key), all_empty ? row : row + 1);
  return row;
}

namespace {

Result<void> write_cell_steps(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col, Value value) {
  if (outside_grid(row, col)) return fail(msg_cell_coordinates(row, col));
  // The display name is built only for the message of a protected sheet.
  if (state.workbook.protected_sheets.contains(sheet_key)) {
    if (auto r = check_sheet_not_protected(state, sheet_key, sheet_display_name(state.workbook, sheet_key)); !r) {
      return r;
    }
  }
  if (auto r = check_value_budgets(state, value); !r) return r;

  push_undo_snapshot(state);
  const SheetKey key(sheet_key);
  // The written cell and a spill it cleared are all that changes: the occupancy index looks at
  // those again instead of rebuilding.
  const uint64_t version_before = sheet_cells_version(state, key);
  std::vector<CellAddress> cleared;
  std::vector<CellAddress> blocked;
  if (auto r = settle_spills_of_write(
          state, key, CellRect{row, col, row, col}, [&](uint32_t r, uint32_t c) { return r == row && c == col; },
          !value.is_empty(), cleared, blocked);
      !r) {
    return r;
  }
  cleared.push_back({row, col});
  // Like a block write, a value that replaces no formula keeps the sheet's plan and makes only the
  // formulas that read it pending. A plan with volatile formulas is rebuilt as before, so that they
  // all run again.
  const RecalcPlan* kept_plan = plan_kept_by_value_write(state, key, cleared);
  // The same on the workbook-wide path: the changed cells reach the dependents through its kept
  // graph, and formulas-changed (a full recalculation) is left for edits that change formulas.
  const bool workbook_graph_kept = kept_plan == nullptr && workbook_graph_kept_by_value_write(state, key, cleared);
  if (kept_plan == nullptr) drop_recalc_plan(state.workbook, key);
  auto cells = find_sheet_cells_for_noted_write_key(state, key);
  if (!cells) return fail(cells.error());
  if (*cells == nullptr) return fail(msg_write_sheet_not_found(key));
  check_scalar_cell_value(value);
  (*cells)->set_value(row, col, std::move(value));

  FormulaRecords& records = state.workbook.formula;
  if (auto pc = records.parse_cache.find(key); pc != records.parse_cache.end()) pc->second.erase(row, col);
  note_cells_written(state, key, version_before, **cells, cleared);
  add_changed(state, key, cleared);
  state.flags.recalc_maps_in_step = true;
  if (kept_plan == nullptr) {
    if (!workbook_graph_kept) state.flags.formulas_changed = true;
  } else {
    mark_dependents_pending(state.workbook, key, cleared);
  }
  note_blocked_anchors(state, key, blocked, kept_plan != nullptr);

  // The default hook keeps the detail only while tracing: it is built only when something takes it.
  const EngineHooks& hooks = engine_hooks();
  if (trace_enabled(state) || hooks.trace_cell_change != default_engine_hooks().trace_cell_change) {
    hooks.trace_cell_change(state, fmt::format("{}!R{}C{}", key, row, col));
  }
  return engine_hooks().queue_worksheet_change(state, key, CellRect{row, col, row, col});
}

// Where a value write into (row, col) has nothing beside the cell, its changed-cell entry and the
// formulas that read it to keep in step: a sheet that is not protected, with no spill or parse of
// that cell, whose recalculation plan (if any) the write keeps (records in step, no volatile node,
// the cell no node; without a plan, no pending set and no kept workbook-wide graph), while no trace
// is kept and no Worksheet_Change handler can run, into a cell without formula, of a value within
// the budgets. Each record is looked up only where it holds anything, so that the common write
// hashes the key once or twice.
struct PlainWrite {
  SheetCells* cells = nullptr;  // null: the write needs the general steps (which give every message)
  bool plan_kept = false;       // the sheet has a plan: the formulas reading the cell become pending
};

[[gnu::always_inline]] inline PlainWrite plain_write_of(VmState& state, std::string_view key, uint32_t row,
                                                      uint32_t col, const Value& value) {
  WorkbookState& wb = state.workbook;
  const FormulaRecords& records = wb.formula;
  if (outside_grid(row, col) || trace_enabled(state)) return {};
  const EngineHooks& hooks = engine_hooks();
  const EngineHooks& defaults = default_engine_hooks();
  if (hooks.trace_cell_change != defaults.trace_cell_change) return {};
  if (hooks.queue_worksheet_change != defaults.queue_worksheet_change &&
      (hooks.worksheet_change_idle == nullptr || !hooks.worksheet_change_idle(state))) {
    return {};
  }
  if (!wb.protected_sheets.empty() && wb.protected_sheets.contains(key)) return {};
  bool plan_kept = false;
  if (!records.recalc_plans.empty()) {
    if (auto plan = records.recalc_plans.find(key); plan != records.recalc_plans.end()) {
      if (!plan->second || plan->second->has_volatile || !state.flags.recalc_maps_in_step ||
          plan->second->node_by_cell.contains(cell_grid::cell_key(row, col))) {
        return {};
      }
      plan_kept = true;
    }
  }
  if (!plan_kept) {
    if (records.workbook_graph != nullptr) return {};
    if (!records.pending_recalc.empty() && records.pending_recalc.contains(key)) return {};
  }
  for (const auto* map : {&records.spill_anchors, &records.blocked_spills, &records.array_formulas}) {
    if (map->empty()) continue;
    auto sa = map->find(key);
    if (sa != map->end() && sa->second && !sa->second->empty()) return {};
  }
  if (!records.parse_cache.empty()) {
    auto pc = records.parse_cache.find(key);
    if (pc != records.parse_cache.end() && pc->second.find(row, col) != nullptr) return {};
  }
  if (!check_value_budgets(state, value)) return {};
  auto sheet = wb.sheets.find(key);
  if (sheet == wb.sheets.end() || sheet->second.has_formula(row, col)) return {};
  return PlainWrite{&sheet->second, plan_kept};
}

// The general steps' outcome for such a write: the undo point, the tiles, the append cursor, the
// changed cell, the pending formulas, the cell, the occupancy index and the flags. Everything that
// can fail comes before the cell is stored, so a failure part way (memory running out) takes back
// the few records it changed and the undo point.
[[gnu::always_inline]] inline Result<void> write_plain_cell(VmState& state, std::string_view key,
                                                          const PlainWrite& plain, uint32_t row, uint32_t col,
                                                          Value value) {
  WorkbookState& wb = state.workbook;
  SheetCells& cells = *plain.cells;
  OccupancyIndex& occupancy = state.occupancy;
  // The room the index's note needs, made before anything changes.
  if (!state.flags.occupancy_index_stale && occupancy.built && occupancy.sheet == key &&
      occupancy.pending.size() == occupancy.pending.capacity()) {
    occupancy.pending.reserve(std::max<size_t>(16, occupancy.pending.capacity() * 2));
  }
  CellEditRollback history(state, CellEditRollback::HistoryOnly{});
  push_undo_snapshot(state);
  const uint64_t version_before = cells.version();
  if (auto r = drop_sheet_tiles(wb, key); !r) {
    history.commit();
    return r;
  }
  if (!wb.append_cursor.empty()) wb.append_cursor.erase(key);
  FormulaRecords& records = wb.formula;
  auto changed = records.changed_cells.find(key);
  const bool new_entry = changed == records.changed_cells.end();
  bool new_cell = false;
  // The sheet's pending set as it was, to put back when a later step fails (by a move, which
  // cannot fail).
  static_assert(std::is_nothrow_move_assignable_v<CellSet>);
  std::optional<CellSet> pending_before;
  bool had_pending = false;
  const CellAddress written[] = {{row, col}};
  try {
    if (plain.plan_kept) {
      if (auto p = records.pending_recalc.find(key); p != records.pending_recalc.end()) {
        had_pending = true;
        pending_before.emplace(p->second);
      }
    }
    if (new_entry) changed = records.changed_cells.try_emplace(SheetKey(key)).first;
    new_cell = changed->second.insert(row, col);
    if (plain.plan_kept) mark_dependents_pending(wb, key, written);
    check_scalar_cell_value(value);
    cells.set_value(row, col, std::move(value));
  } catch (...) {
    if (new_entry && changed != records.changed_cells.end()) {
      records.changed_cells.erase(changed);
    } else if (new_cell) {
      changed->second.erase(row, col);
    }
    if (plain.plan_kept) {
      auto p = records.pending_recalc.find(key);
      if (had_pending && p != records.pending_recalc.end() && pending_before) {
        p->second = std::move(*pending_before);
      } else if (!had_pending && p != records.pending_recalc.end()) {
        records.pending_recalc.erase(p);
      }
    }
    throw;
  }
  note_cells_written(state, key, version_before, cells, written);
  state.flags.recalc_maps_in_step = true;
  if (!plain.plan_kept) state.flags.formulas_changed = true;
  history.commit();
  return {};
}

}  // namespace

Result<void> check_cell_text_fits(const Value& value) {
  if (value.is_str() && !within_cell_text_limit(value.as_str())) [[unlikely]] {
    return fail(kMsgApplicationDefinedError);
  }
  if (value.is_array() || value.is_vba_array()) [[unlikely]] {
    for (const Value& element : value.is_array() ? value.as_array() : value.as_vba_array().elements) {
      if (element.is_str() && !within_cell_text_limit(element.as_str())) return fail(kMsgApplicationDefinedError);
    }
  }
  return {};
}

Result<void> write_cell_checked(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col,
                                Value value) {
  // One cell takes one value: an array laid over it gives its first element, as over a block it
  // gives each cell its own (Cells(1, 1) = a); a record has no value a cell can show.
  if (value.is_record()) [[unlikely]] return fail(kMsgTypeMismatch);
  if (value.is_array() || value.is_vba_array()) [[unlikely]] {
    const std::vector<Value>& elements = value.is_array() ? value.as_array() : value.as_vba_array().elements;
    Value first = elements.empty() ? Value() : elements.front();
    if (first.is_array() || first.is_vba_array() || first.is_record()) return fail(kMsgTypeMismatch);
    value = std::move(first);
  }
  if (auto fits = check_cell_text_fits(value); !fits) return fits;
  if (const PlainWrite plain = plain_write_of(state, sheet_key, row, col, value); plain.cells != nullptr) {
    return write_plain_cell(state, sheet_key, plain, row, col, std::move(value));
  }
  CellEditRollback rollback(state, sheet_key, row, col);
  Result<void> written = write_cell_steps(state, sheet_key, row, col, std::move(value));
  rollback.commit();
  return written;
}

Result<void> set_active_sheet_cell(VmState& state, uint32_t row, uint32_t col, Value value) {
  const SheetKey key = state.workbook.active_sheet;
  return write_cell_checked(state, key, row, col, std::move(value));
}

std::optional<Result<void>> set_cell_if_plain(VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col,
                                              Value& value) {
  if (value.is_record() || value.is_array() || value.is_vba_array() || !check_cell_text_fits(value)) {
    return std::nullopt;
  }
  const PlainWrite plain = plain_write_of(state, sheet_key, row, col, value);
  if (plain.cells == nullptr) return std::nullopt;
  return write_plain_cell(state, sheet_key, plain, row, col, std::move(value));
}

namespace {

// The functions whose result Excel shows as a date or a time: a formula entered with one of them
// first gives a cell of the General format the default date or time format, as Excel does.
struct DatedFunction {
  std::string_view name;
  DateFormatKind kind;
};
constexpr DatedFunction kDatedFunctions[] = {
    {"DATE", DateFormatKind::Date},       {"DATEVALUE", DateFormatKind::Date}, {"EDATE", DateFormatKind::Date},
    {"EOMONTH", DateFormatKind::Date},    {"TODAY", DateFormatKind::Date},     {"WORKDAY", DateFormatKind::Date},
    {"WORKDAY.INTL", DateFormatKind::Date}, {"NOW", DateFormatKind::DateTime}, {"TIME", DateFormatKind::Time},
    {"TIMEVALUE", DateFormatKind::Time},
};

// Moves `i` past white space at text[i].
void skip_formula_spaces(std::string_view text, size_t& i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
}

// Where a formula text's first token starts: past white space, the '=' and white space again.
size_t formula_body_start(std::string_view text) {
  size_t i = 0;
  skip_formula_spaces(text, i);
  if (i < text.size() && text[i] == '=') ++i;
  skip_formula_spaces(text, i);
  return i;
}

// The kind of the function a formula text starts with ("=DATE(2024,1,15)+7", "=_xlfn.X(...)"), or None.
DateFormatKind formula_entry_date_kind(std::string_view text) {
  size_t i = formula_body_start(text);
  if (i < text.size() && text[i] == '+') ++i;
  skip_formula_spaces(text, i);
  constexpr std::string_view kFuturePrefix = "_xlfn.";
  if (ascii_iequals(text.substr(i, kFuturePrefix.size()), kFuturePrefix)) i += kFuturePrefix.size();
  const size_t name_start = i;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '.' || text[i] == '_')) {
    ++i;
  }
  const std::string_view name = text.substr(name_start, i - name_start);
  skip_formula_spaces(text, i);
  if (name.empty() || i >= text.size() || text[i] != '(') return DateFormatKind::None;
  for (const DatedFunction& f : kDatedFunctions) {
    if (ascii_iequals(name, f.name)) return f.kind;
  }
  return DateFormatKind::None;
}

// The cell of the sheet a formula text starts with when it adds to or subtracts from it ("=A1+7",
// "=$B$2-A1", "=A1"), or nothing.
std::optional<CellAddress> formula_leading_cell(std::string_view text) {
  size_t i = formula_body_start(text);
  if (i < text.size() && text[i] == '$') ++i;
  uint64_t col = 0;
  size_t letters = 0;
  for (; i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) != 0 && letters < 4; ++i, ++letters) {
    col = col * 26 + static_cast<uint64_t>(ascii_lower(text[i]) - 'a' + 1);
  }
  if (letters == 0 || letters > 3) return std::nullopt;
  if (i < text.size() && text[i] == '$') ++i;
  uint64_t row = 0;
  size_t digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0 && digits < 8; ++i, ++digits) {
    row = row * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (digits == 0 || digits > 7) return std::nullopt;
  skip_formula_spaces(text, i);
  if (i < text.size() && text[i] != '+' && text[i] != '-') return std::nullopt;
  if (row == 0 || row > kMaxSheetRows || col == 0 || col > kMaxSheetCols) return std::nullopt;
  return CellAddress{static_cast<uint32_t>(row), static_cast<uint32_t>(col)};
}

// Gives the cells of the entered formulas the date or time format their first function calls for,
// the date format when the value is a Date, or the kind of the date or time format of the cell they
// add to or subtract from (=A1+7 over a date), where the cell's format is General (or none), as
// Excel formats a formula's cell on entry.
void give_formula_entry_formats(VmState& state, const SheetKey& key, std::span<const FormulaEntry> entries) {
  WorkbookState& wb = state.workbook;
  const auto sheet = wb.sheets.find(key);
  // One entry at a time: a formula of the batch over a cell another one has just formatted
  // (=A1+30 over =TODAY()) takes its format in turn.
  for (const FormulaEntry& e : entries) {
    // The sheet's formats are looked up only for a formula that may take one: most take none.
    std::optional<SheetNumberFormats> formats;
    const auto code_at = [&](uint32_t row, uint32_t col) -> const std::string* {
      if (!formats) formats.emplace(wb, key);
      return formats->find(row, col);
    };
    DateFormatKind kind = formula_entry_date_kind(e.text);
    if (kind == DateFormatKind::None && sheet != wb.sheets.end()) {
      const Value* value = sheet->second.find_value(e.row, e.col);
      if (value != nullptr && value->is_date()) kind = DateFormatKind::Date;
    }
    if (kind == DateFormatKind::None) {
      if (const std::optional<CellAddress> from = formula_leading_cell(e.text)) {
        if (const std::string* code = code_at(from->row, from->col)) kind = worksheet_code_date_kind(*code);
      }
    }
    if (kind == DateFormatKind::None) continue;
    if (const std::string* own = code_at(e.row, e.col); own != nullptr && !ascii_iequals(*own, "General")) continue;
    const DatedCell dated[] = {{e.row, e.col, kind}};
    give_default_date_formats(wb, key, dated);
  }
}

Result<void> set_active_cell_formula_steps(VmState& state, uint32_t row, uint32_t col, std::string_view text,
                                          FormulaEntryKind kind) {
  if (outside_grid(row, col)) return fail(msg_cell_coordinates(row, col));
  const SheetKey key = state.workbook.active_sheet;
  if (auto r = check_sheet_not_protected(state, key, sheet_display_name(state.workbook, key)); !r) return r;

  const FormulaHooks& formulas = formula_hooks();
  auto parsed = formulas.parse(text);
  if (!parsed) return fail(parsed.error());
  const FormulaExprPtr expr = std::move(*parsed);

  // Defined names are resolved for this first evaluation as recalculation resolves them.
  const FormulaExprPtr evaluated = formulas.resolve_names(state, key, expr);
  Value value;
  if (!formulas.has_sheet_prefix(*evaluated)) {
    const size_t position = sheet_position(state.workbook, key).value_or(1);
    const FormulaCellScope at_cell(row, col, kind == FormulaEntryKind::OneCell);
    const HiddenRowsView hidden_rows(state.workbook);
    const ReferenceSheetsScope reference_sheets(ReferenceSheets{&state.workbook.sheets, nullptr, key, &hidden_rows});
    auto result = formulas.eval_active_sheet(state, *evaluated, position, state.workbook.sheet_order.size());
    if (!result) return fail(result.error());
    value = std::move(*result);
  }
  if (auto r = check_value_budgets(state, value); !r) return r;

  push_undo_snapshot(state);
  std::vector<CellAddress> cleared;
  std::vector<CellAddress> blocked;
  if (auto r = settle_spills_of_write(
          state, key, CellRect{row, col, row, col}, [&](uint32_t r, uint32_t c) { return r == row && c == col; },
          true, cleared, blocked);
      !r) {
    return r;
  }
  drop_recalc_plan(state.workbook, key);
  auto cells = active_sheet_cells_mut(state);
  if (!cells) return fail(cells.error());
  if (auto noted = note_spill_candidate(state.workbook.formula, key, row, col, value); !noted) return noted;
  // The text as Excel keeps it: white space around the formula is dropped, so the stored text can
  // always be entered again; white space inside stays as typed.
  // A formula entered here spreads an Array result, whatever the cell held before; one entered the
  // legacy way is computed as older Excel computed it (a range where one value is wanted meets the
  // formula's row or column) and shows the first element of an Array result.
  (*cells)->set_formula(row, col, trim_unicode_whitespace(text), std::move(value),
                        kind == FormulaEntryKind::OneCell ? FormulaArrayKind::FirstElement : FormulaArrayKind::Spills);

  // The parse is not kept in the sheet's parse cache: after an undo point, adding to it would copy
  // the cache's whole block (up to 1,024 parsed formulas) for this one cell, which costs more than
  // the next recalculation parsing the text again. Every reader of the cache checks an entry's text
  // against the cell's, so an entry left from an earlier formula of the cell is never used for this
  // one.
  cleared.push_back({row, col});
  cleared.insert(cleared.end(), blocked.begin(), blocked.end());
  add_changed(state, key, cleared);
  state.flags.recalc_maps_in_step = true;
  state.flags.formulas_changed = true;
  // An Array result is spread over its block at once.
  if (auto r = spill_array_results(state); !r) return fail(std::move(r.error()));
  const FormulaEntry entered[] = {{row, col, text}};
  give_formula_entry_formats(state, key, entered);

  return engine_hooks().queue_worksheet_change(state, key, CellRect{row, col, row, col});
}

}  // namespace

Result<void> set_active_cell_formula(VmState& state, uint32_t row, uint32_t col, std::string_view text,
                                     FormulaEntryKind kind) {
  const ScopedArrayBudget arrays(state.budgets.max_array_elements);
  CellEditRollback rollback(state, state.workbook.active_sheet);
  Result<void> written = set_active_cell_formula_steps(state, row, col, text, kind);
  rollback.commit();
  return written;
}

namespace {

// A batch entry once parsed: its tree as written (for the parse cache) and as evaluated (defined
// names put in place).
struct ParsedEntry {
  uint32_t entry;
  FormulaExprPtr expr;
  FormulaExprPtr evaluated;
  bool names_sheet = false;
};

// What each formula of a batch reads (its cells and ranges, as evaluated), gathered once a spill of
// the batch has written cells.
class BatchReads {
 public:
  BatchReads(const std::vector<ParsedEntry>& parsed, const std::vector<uint32_t>& node_entry) {
    reads_.resize(node_entry.size());
    for (size_t node = 0; node < node_entry.size(); ++node) {
      Reads& r = reads_[node];
      collect_formula_references(
          *parsed[node_entry[node]].evaluated, [&](uint32_t row, uint32_t col) { r.rects.push_back({row, col, row, col}); },
          [&](const CellRect& rect) { r.rects.push_back(rect); }, r.volatile_call);
    }
  }

  // The nodes, in the order given, that read one of the cells or a cell of a node listed before
  // them (what they read changes under them); a volatile one may read anything and runs again.
  template <class CellOf>
  std::vector<size_t> readers_of(const std::vector<size_t>& order, const std::vector<CellAddress>& cells,
                                 const CellOf& cell_of) const {
    std::vector<CellAddress> changed = cells;
    FlatSet<uint64_t> changed_keys;
    for (const CellAddress& a : cells) changed_keys.insert(cell_grid::cell_key(a.row, a.col));
    // A range is checked cell by cell or changed cell by changed cell, whichever is fewer.
    const auto meets = [&](const CellRect& rect) {
      const uint64_t area = (uint64_t{rect.last_row} - rect.first_row + 1) * (uint64_t{rect.last_col} - rect.first_col + 1);
      if (area <= changed.size()) {
        for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
          for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
            if (changed_keys.contains(cell_grid::cell_key(static_cast<uint32_t>(r), static_cast<uint32_t>(c)))) return true;
          }
        }
        return false;
      }
      return std::any_of(changed.begin(), changed.end(), [&](const CellAddress& a) {
        return a.row >= rect.first_row && a.row <= rect.last_row && a.col >= rect.first_col && a.col <= rect.last_col;
      });
    };
    std::vector<size_t> out;
    for (const size_t node : order) {
      const Reads& r = reads_[node];
      if (!r.volatile_call && std::none_of(r.rects.begin(), r.rects.end(), meets)) continue;
      out.push_back(node);
      const CellAddress at = cell_of(node);
      if (changed_keys.insert(cell_grid::cell_key(at.row, at.col)).second) changed.push_back(at);
    }
    return out;
  }

 private:
  struct Reads {
    std::vector<CellRect> rects;
    bool volatile_call = false;
  };
  std::vector<Reads> reads_;
};

// A batch whose spills feed formulas that feed them back stops after this many passes.
constexpr int kMaxBatchSpillPasses = 64;

// Everything but the Worksheet_Change hand-offs; `changing` is set once the workbook may have changed.
Result<void> set_active_cell_formulas_steps(VmState& state, std::span<const FormulaEntry> entries, bool& changing) {
  const SheetKey key = state.workbook.active_sheet;
  for (const FormulaEntry& e : entries) {
    if (outside_grid(e.row, e.col)) return fail(msg_cell_coordinates(e.row, e.col));
  }
  if (auto r = check_sheet_not_protected(state, key, sheet_display_name(state.workbook, key)); !r) return r;

  // Every text is parsed, in the order given, before anything changes.
  const FormulaHooks& formulas = formula_hooks();
  std::vector<ParsedEntry> parsed;
  parsed.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    auto tree = formulas.parse(entries[i].text);
    if (!tree) return fail(std::move(tree.error()));
    parsed.push_back(ParsedEntry{static_cast<uint32_t>(i), std::move(*tree), nullptr});
  }
  // By cell; of a cell given twice the last entry stays.
  const auto cell_of = [&](const ParsedEntry& p) { return cell_grid::cell_key(entries[p.entry].row, entries[p.entry].col); };
  std::stable_sort(parsed.begin(), parsed.end(),
                   [&](const ParsedEntry& a, const ParsedEntry& b) { return cell_of(a) < cell_of(b); });
  size_t kept = 0;
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (i + 1 < parsed.size() && cell_of(parsed[i]) == cell_of(parsed[i + 1])) continue;
    if (kept != i) parsed[kept] = std::move(parsed[i]);
    ++kept;
  }
  parsed.resize(kept);

  // The evaluation order: the formulas that name no sheet, each after those of the batch it reads.
  std::vector<RecalcNode> nodes;
  std::vector<uint32_t> node_entry;  // node -> index into `parsed`
  for (size_t i = 0; i < parsed.size(); ++i) {
    ParsedEntry& p = parsed[i];
    p.evaluated = formulas.resolve_names(state, key, p.expr);
    p.names_sheet = formulas.has_sheet_prefix(*p.evaluated);
    if (p.names_sheet) continue;
    nodes.push_back(RecalcNode{entries[p.entry].row, entries[p.entry].col, p.evaluated});
    node_entry.push_back(static_cast<uint32_t>(i));
  }
  const std::vector<size_t> order = entered_formulas_order(state, key, std::move(nodes));

  // From here on the batch changes the workbook: a failure leaves the guard to put it back.
  changing = true;
  push_undo_snapshot(state);
  std::vector<CellAddress> changed;
  changed.reserve(parsed.size());
  {
    FlatSet<uint64_t> batch_cells;
    CellRect area{kMaxSheetRows, kMaxSheetCols, 1, 1};
    for (const ParsedEntry& p : parsed) {
      const FormulaEntry& e = entries[p.entry];
      batch_cells.insert(cell_grid::cell_key(e.row, e.col));
      area = CellRect{std::min(area.first_row, e.row), std::min(area.first_col, e.col), std::max(area.last_row, e.row),
                      std::max(area.last_col, e.col)};
    }
    std::vector<CellAddress> blocked;
    if (auto r = settle_spills_of_write(
            state, key, area, [&](uint32_t r, uint32_t c) { return batch_cells.contains(cell_grid::cell_key(r, c)); },
            true, changed, blocked);
        !r) {
      return r;
    }
    for (const ParsedEntry& p : parsed) changed.push_back({entries[p.entry].row, entries[p.entry].col});
    changed.insert(changed.end(), blocked.begin(), blocked.end());
  }
  drop_recalc_plan(state.workbook, key);
  CellMap<FormulaParseEntry>& cache = state.workbook.formula.parse_cache[key];
  const auto store = [&](const ParsedEntry& p, Value value) -> Result<void> {
    const FormulaEntry& e = entries[p.entry];
    // Each store drops the sheet's tiles, as a single formula write does: an evaluation may have
    // built them from the cells as they were.
    auto cells = active_sheet_cells_mut(state);
    if (!cells) return fail(cells.error());
    if (auto noted = note_spill_candidate(state.workbook.formula, key, e.row, e.col, value); !noted) return noted;
    const std::string_view text = trim_unicode_whitespace(e.text);
    (*cells)->set_formula(e.row, e.col, text, std::move(value), FormulaArrayKind::Spills);
    cache.insert_or_assign(e.row, e.col, FormulaParseEntry{std::string(text), p.expr});
    return {};
  };
  // A formula naming a sheet holds Empty until the next recalculation.
  for (const ParsedEntry& p : parsed) {
    if (!p.names_sheet) continue;
    if (auto r = store(p, Value()); !r) return r;
  }
  const size_t position = sheet_position(state.workbook, key).value_or(1);
  const HiddenRowsView hidden_rows(state.workbook);
  const ReferenceSheetsScope reference_sheets(ReferenceSheets{&state.workbook.sheets, nullptr, key, &hidden_rows});
  const auto evaluate = [&](const std::vector<size_t>& run) -> Result<void> {
    for (const size_t node : run) {
      const ParsedEntry& p = parsed[node_entry[node]];
      const FormulaEntry& e = entries[p.entry];
      Value value;
      {
        const FormulaCellScope at_cell(e.row, e.col);
        auto result = formulas.eval_active_sheet(state, *p.evaluated, position, state.workbook.sheet_order.size());
        if (!result) return fail(result.error());
        value = std::move(*result);
      }
      if (auto r = check_value_budgets(state, value); !r) return r;
      if (auto r = store(p, std::move(value)); !r) return r;
    }
    return {};
  };
  if (auto r = evaluate(order); !r) return r;
  add_changed(state, key, changed);
  state.flags.recalc_maps_in_step = true;
  state.flags.formulas_changed = true;
  // Array results are spread over their blocks at once. A formula of the batch that reads cells a
  // spill wrote (or a formula run again) may have been evaluated before that spill: it runs again,
  // in the batch's order, until no spill changes a cell, as a recalculation follows its spills up.
  std::optional<BatchReads> reads;
  for (int pass = 0;; ++pass) {
    std::vector<CellAddress> spilled;
    auto r = spill_array_results(state, key, spilled);
    if (!r) return fail(std::move(r.error()));
    if (spilled.empty() || pass + 1 >= kMaxBatchSpillPasses) break;
    if (!reads) reads.emplace(parsed, node_entry);
    std::vector<size_t> again = reads->readers_of(order, spilled, [&](size_t node) {
      const FormulaEntry& e = entries[parsed[node_entry[node]].entry];
      return CellAddress{e.row, e.col};
    });
    if (again.empty()) break;
    if (auto ran = evaluate(again); !ran) return ran;
  }
  give_formula_entry_formats(state, key, entries);
  return {};
}

}  // namespace

Result<void> set_active_cell_formulas(VmState& state, std::span<const FormulaEntry> entries) {
  if (entries.empty()) return {};
  if (entries.size() == 1) return set_active_cell_formula(state, entries[0].row, entries[0].col, entries[0].text);
  const SheetKey key = state.workbook.active_sheet;
  {
    const ScopedArrayBudget arrays(state.budgets.max_array_elements);
    // One guard for the batch: a failure once cells have changed puts all of them back, as memory
    // running out anywhere does.
    CellEditRollback rollback(state, key);
    bool changing = false;
    Result<void> stored = set_active_cell_formulas_steps(state, entries, changing);
    if (stored || !changing) rollback.commit();
    if (!stored) return stored;
  }
  for (const FormulaEntry& e : entries) {
    if (auto r = engine_hooks().queue_worksheet_change(state, key, CellRect{e.row, e.col, e.row, e.col}); !r) return r;
  }
  return {};
}

Result<void> set_formula_over_rect(VmState& state, uint32_t first_row, uint32_t first_col, uint32_t last_row,
                                   uint32_t last_col, std::string_view text) {
  for (uint64_t row = first_row; row <= last_row; ++row) {
    for (uint64_t col = first_col; col <= last_col; ++col) {
      if (auto r = set_active_cell_formula(state, static_cast<uint32_t>(row), static_cast<uint32_t>(col), text); !r) {
        return r;
      }
    }
  }
  return {};
}

}  // namespace vorpane
