#include "vm/workbook_ops/row_col_edits.h"

#include "formula/formula_rewrite.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/record_shifts.h"
#include "vm/workbook_ops/structural_edit_checks.h"
#include "vm/workbook_ops/sheet_access.h"
#include "types/work_meter.h"
#include "workbook/cell_reads.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// Moves the sheet's cells at or after `start` on the axis: on insert by count, on delete the band
// goes and what follows it moves back.
Result<void> move_cells(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift) {
  const bool rows = axis == EditAxis::Rows;
  if (shift.count == 0) {
    // Nothing moves, but the sheet is still taken for writing like every other edit.
    Result<SheetCells*> cells = find_sheet_cells_mut(state, sheet_key);
    if (!cells) return fail(std::move(cells.error()));
    return {};
  }
  const bool whole_lines = shift.band_first <= 1 && shift.band_last >= (rows ? kMaxSheetCols : kMaxSheetRows);
  std::vector<CollectedCell> moving;
  if (whole_lines) {
    moving = rows ? collect_cells_from_row(state.workbook, sheet_key, shift.start)
                  : collect_cells_from_column(state.workbook, sheet_key, shift.start);
  } else if (rows) {
    moving = collect_cells_in_rect(state.workbook, sheet_key, shift.start, shift.band_first, kMaxSheetRows,
                                   shift.band_last);
  } else {
    moving = collect_cells_in_rect(state.workbook, sheet_key, shift.band_first, shift.start, shift.band_last,
                                   kMaxSheetCols);
  }
  Result<SheetCells*> cells = find_sheet_cells_mut(state, sheet_key);
  if (!cells) return fail(std::move(cells.error()));
  if (*cells == nullptr || moving.empty()) return {};
  // Collected block by block in increasing position: erasing backwards takes each block's cells from
  // the end of its sorted storage, so nothing shifts.
  for (auto it = moving.rbegin(); it != moving.rend(); ++it) (*cells)->erase(it->row, it->col);
  const uint64_t limit = rows ? kMaxSheetRows : kMaxSheetCols;
  const uint64_t band_end = uint64_t{shift.start} + shift.count;  // first line behind a deleted band
  for (CollectedCell& c : moving) {
    // Many cells take long to move: a deadline or a cancellation stops the edit here, and the
    // caller's rollback puts the cells back.
    if (work_must_stop(kWorkUnitsPerCell)) return fail(work_stop_message());
    const uint64_t line = rows ? c.row : c.col;
    uint64_t to = line;
    if (shift.kind == AxisShiftKind::Insert) {
      to = line + shift.count;
      if (to > limit && line <= limit) continue;  // pushed off the grid
    } else {
      if (line < band_end) continue;  // inside the deleted band
      to = line - shift.count;
    }
    if (to > UINT32_MAX) continue;
    (*cells)->set(rows ? static_cast<uint32_t>(to) : c.row, rows ? c.col : static_cast<uint32_t>(to),
                  std::move(c.cell));
  }
  return {};
}

// An insertion may not push a cell holding a value or a formula past the last row or column: the
// callers check start and count each on its own, so the two together can reach beyond the grid.
Result<void> check_insert_fits(const VmState& state, std::string_view sheet_key, EditAxis axis, uint32_t start,
                               uint32_t count) {
  const bool rows = axis == EditAxis::Rows;
  const uint64_t limit = rows ? kMaxSheetRows : kMaxSheetCols;
  if (count == 0) return {};
  // Lines from here on would leave the grid.
  const uint64_t first_leaving = std::max<uint64_t>(start, limit >= count ? limit - count + 1 : 1);
  if (first_leaving > limit) return {};
  const auto leaving = rows ? collect_cells_from_row(state.workbook, sheet_key, static_cast<uint32_t>(first_leaving))
                            : collect_cells_from_column(state.workbook, sheet_key, static_cast<uint32_t>(first_leaving));
  for (const CollectedCell& c : leaving) {
    if ((rows ? c.row : c.col) > limit) continue;  // already off the grid
    if (c.cell.formula || !c.cell.value.is_empty()) {
      return fail(rows ? fmt::format("cannot insert {} row(s) at row {}: cells would move past row {}", count, start,
                                     kMaxSheetRows)
                       : fmt::format("cannot insert {} column(s) at column {}: cells would move past column {}", count,
                                     start, kMaxSheetCols));
    }
  }
  return {};
}

Result<void> edit_lines(VmState& state, std::string_view sheet_key, EditAxis axis, AxisShiftKind kind,
                        uint32_t start, uint32_t count) {
  if (kind == AxisShiftKind::Insert) {
    if (Result<void> fits = check_insert_fits(state, sheet_key, axis, start, count); !fits) return fits;
  }
  if (Result<void> allowed = check_structural_edit(state, sheet_key); !allowed) return allowed;
  const AxisShift shift{kind, start, count};
  // The formula texts are rewritten first, where a deadline or a cancellation finds nothing changed.
  Result<FormulaTextShifts> texts = plan_formula_text_shifts(state, sheet_key, axis, shift);
  if (!texts) return fail(std::move(texts.error()));
  // Every record below moves in a step of its own: memory running out in a later one takes the
  // earlier ones back. The per-cell styles and formats, often the largest records, are not copied
  // for this: their old maps are kept as they are replaced.
  WorkbookState& wb = state.workbook;
  EditRollback rollback(state, sheet_key, kKeepCells | kKeepNames | kKeepSheetRecords,
                        {&wb.merged_ranges, &wb.hidden_intervals, &wb.row_heights, &wb.row_looks, &wb.column_widths,
                         &wb.row_style_indexes, &wb.column_style_indexes, &wb.row_default_styles,
                         &wb.column_default_styles, &wb.sheet_tables, &wb.sheet_validations,
                         &wb.conditional_formats, &wb.sheet_range_records, &wb.comment_cells, &wb.autofilters,
                         &wb.line_edits, &wb.rich_texts, &wb.data_tables});
  state.flags.structure_changed = true;
  state.flags.sheet_renamed = false;
  // The rollback keeps the edited sheet's records only: other sheets' rules change once the edit
  // went through.
  RuleRewrites rules_elsewhere = rule_formula_shifts(wb, sheet_key, sheet_key, axis, shift);
  mark_rule_rewrites(wb, rules_elsewhere);
  TableRewrites tables_elsewhere = table_formula_shifts(wb, sheet_key, sheet_key, axis, shift);
  CellMetadataKeep metadata(wb, sheet_key, axis, shift);
  apply_formula_text_shifts(state, std::move(*texts));
  // The cells move: the sheet's plan and pending cells name old positions, so both recalculation
  // paths rebuild from the cells.
  drop_recalc_plan(state.workbook, sheet_key);
  state.flags.formulas_changed = true;
  shift_spill_anchors(state, sheet_key, axis, shift);
  shift_merges(state, sheet_key, axis, shift);
  shift_tables(state, sheet_key, axis, shift);
  shift_data_tables(state, sheet_key, axis, shift);
  shift_sheet_rules(state, sheet_key, axis, shift);
  if (auto it = wb.comment_cells.find(sheet_key); it != wb.comment_cells.end()) shift_cell_keys(it->second, axis, shift);
  note_line_edit(wb, sheet_key, axis, shift);
  shift_autofilters(state, sheet_key, axis, shift);
  if (auto it = state.workbook.hidden_intervals.find(sheet_key); it != state.workbook.hidden_intervals.end()) {
    std::vector<AxisInterval>& list = axis == EditAxis::Rows ? it->second.rows : it->second.cols;
    list = shift_line_intervals(list, axis, shift);
  }
  shift_cell_metadata(state, sheet_key, axis, shift, &metadata);
  if (axis == EditAxis::Rows) {
    shift_row_heights(state, sheet_key, shift);
    shift_row_style_indexes(state, sheet_key, shift);
  } else {
    shift_column_widths(state, sheet_key, shift);
    shift_column_style_indexes(state, sheet_key, shift);
  }
  Result<void> moved = move_cells(state, sheet_key, axis, shift);
  if (moved) {
    metadata.commit();
    put_rule_rewrites(wb, rules_elsewhere);
    put_table_rewrites(wb, tables_elsewhere);
  }
  return rollback.settle(std::move(moved));
}

// The first record of the sheet lying in `region` that a shift of some cells of their lines cannot
// carry along (a merge, a table, a filter, validation or formatting ranges, a spilled block), named
// for the refusal; nothing when there is none.
std::optional<std::string> record_in_shift_region(const VmState& state, std::string_view sheet_key,
                                                  const CellRect& region) {
  const WorkbookState& wb = state.workbook;
  auto named = [](std::string_view what, const CellRect& r) { return fmt::format("{} {}", what, range_a1_text(r)); };
  if (auto it = wb.merged_ranges.find(sheet_key); it != wb.merged_ranges.end()) {
    for (const CellRect& m : it->second) {
      if (rects_share_a_cell(m, region)) return named("the merged range", m);
    }
  }
  if (auto it = wb.sheet_tables.find(sheet_key); it != wb.sheet_tables.end()) {
    for (const TableDef& t : it->second) {
      if (rects_share_a_cell(t.ref, region)) return named("the table", t.ref);
    }
  }
  if (auto it = wb.autofilters.find(sheet_key); it != wb.autofilters.end()) {
    if (rects_share_a_cell(it->second.ref, region)) return named("the autofilter", it->second.ref);
  }
  if (auto it = wb.sheet_validations.find(sheet_key); it != wb.sheet_validations.end()) {
    for (const DataValidationRule& rule : it->second) {
      for (const CellRect& r : rule.sqref) {
        if (rects_share_a_cell(r, region)) return named("the data validation of", r);
      }
    }
  }
  if (auto it = wb.conditional_formats.find(sheet_key); it != wb.conditional_formats.end()) {
    for (const ConditionalFormat& format : it->second) {
      for (const CellRect& r : format.sqref) {
        if (rects_share_a_cell(r, region)) return named("the conditional format of", r);
      }
    }
  }
  if (auto it = wb.sheet_range_records.find(sheet_key); it != wb.sheet_range_records.end()) {
    for (const SheetRangeRecord& record : it->second) {
      for (const CellRect& r : record.sqref) {
        if (rects_share_a_cell(r, region)) return named(range_record_role(record.kind), r);
      }
    }
  }
  if (auto it = wb.formula.spill_anchors.find(sheet_key); it != wb.formula.spill_anchors.end() && it->second) {
    for (const auto& [key, block] : *it->second) {
      const uint64_t last_row = uint64_t{block.anchor_row} + (block.rows == 0 ? 0 : block.rows - 1);
      const uint64_t last_col = uint64_t{block.anchor_col} + (block.cols == 0 ? 0 : block.cols - 1);
      const CellRect area{block.anchor_row, block.anchor_col,
                          static_cast<uint32_t>(std::min<uint64_t>(last_row, UINT32_MAX)),
                          static_cast<uint32_t>(std::min<uint64_t>(last_col, UINT32_MAX))};
      if (rects_share_a_cell(area, region)) return named("the spilled block", area);
    }
  }
  return std::nullopt;
}

// The macro statements' edits take their own undo point, as the Vm methods do.
template <Result<void> (*Edit)(VmState&, std::string_view, uint32_t, uint32_t)>
Result<void> on_active_sheet(VmState& state, uint32_t first, uint32_t count) {
  const SheetKey key = state.workbook.active_sheet;
  LayoutUndoPoint point(state);
  Result<void> done = Edit(state, key, first, count);
  point.settle(static_cast<bool>(done));
  return done;
}

}  // namespace

Result<void> insert_rows(VmState& state, std::string_view sheet_key, uint32_t start, uint32_t count) {
  return edit_lines(state, sheet_key, EditAxis::Rows, AxisShiftKind::Insert, start, count);
}
Result<void> insert_columns(VmState& state, std::string_view sheet_key, uint32_t start, uint32_t count) {
  return edit_lines(state, sheet_key, EditAxis::Columns, AxisShiftKind::Insert, start, count);
}
Result<void> delete_rows(VmState& state, std::string_view sheet_key, uint32_t start, uint32_t count) {
  return edit_lines(state, sheet_key, EditAxis::Rows, AxisShiftKind::Delete, start, count);
}
Result<void> delete_columns(VmState& state, std::string_view sheet_key, uint32_t start, uint32_t count) {
  return edit_lines(state, sheet_key, EditAxis::Columns, AxisShiftKind::Delete, start, count);
}

Result<void> insert_active_rows(VmState& state, uint32_t first, uint32_t count) {
  return on_active_sheet<insert_rows>(state, first, count);
}
Result<void> insert_active_columns(VmState& state, uint32_t first, uint32_t count) {
  return on_active_sheet<insert_columns>(state, first, count);
}
Result<void> delete_active_rows(VmState& state, uint32_t first, uint32_t count) {
  return on_active_sheet<delete_rows>(state, first, count);
}
Result<void> delete_active_columns(VmState& state, uint32_t first, uint32_t count) {
  return on_active_sheet<delete_columns>(state, first, count);
}

namespace {

// The deletion or insertion of the cells of `rect` alone along one axis (Up: rows, Left: columns).
Result<void> shift_cells(VmState& state, std::string_view sheet_key, const CellRect& rect, CellShift direction,
                         AxisShiftKind kind) {
  const bool up = direction == CellShift::Up;
  const bool insert = kind == AxisShiftKind::Insert;
  const EditAxis axis = up ? EditAxis::Rows : EditAxis::Columns;
  const AxisShift shift = up ? AxisShift{kind, rect.first_row, rect.last_row - rect.first_row + 1,
                                         rect.first_col, rect.last_col}
                             : AxisShift{kind, rect.first_col, rect.last_col - rect.first_col + 1,
                                         rect.first_row, rect.last_row};
  // The cells that go or make room and every cell that moves.
  const CellRect region = up ? CellRect{rect.first_row, rect.first_col, kMaxSheetRows, rect.last_col}
                             : CellRect{rect.first_row, rect.first_col, rect.last_row, kMaxSheetCols};
  const char* verb = insert ? "insert" : "delete";
  const char* way = up ? (insert ? "down" : "up") : (insert ? "right" : "left");
  if (insert) {
    // The cells the insertion would push past the grid's last line of its axis.
    const uint64_t limit = up ? kMaxSheetRows : kMaxSheetCols;
    if (shift.count <= limit) {
      const uint32_t leaving = static_cast<uint32_t>(std::max<uint64_t>(shift.start, limit - shift.count + 1));
      const CellRect edge = up ? CellRect{leaving, rect.first_col, kMaxSheetRows, rect.last_col}
                               : CellRect{rect.first_row, leaving, rect.last_row, kMaxSheetCols};
      for (const CollectedCell& c : collect_cells_in_rect(state.workbook, sheet_key, edge.first_row, edge.first_col,
                                                          edge.last_row, edge.last_col)) {
        if (c.cell.formula || !c.cell.value.is_empty()) {
          return fail(fmt::format("cannot insert {} shifting cells {}: cells would move past {} {}", cell_rect_text(rect),
                                  way, up ? "row" : "column", limit));
        }
      }
    }
  }
  if (Result<void> allowed = check_structural_edit(state, sheet_key); !allowed) return allowed;
  if (auto blocking = record_in_shift_region(state, sheet_key, region)) {
    return fail(fmt::format("cannot {} {} shifting cells {}: {} lies in the cells that would move", verb,
                            cell_rect_text(rect), way, *blocking));
  }
  Result<FormulaTextShifts> texts = plan_formula_text_shifts(state, sheet_key, axis, shift);
  if (!texts) return fail(std::move(texts.error()));
  WorkbookState& wb = state.workbook;
  EditRollback rollback(state, sheet_key, kKeepCells | kKeepNames | kKeepSheetRecords,
                        {&wb.comment_cells, &wb.line_edits, &wb.rich_texts, &wb.data_tables});
  // Defined names may change as under a row or column edit: the writer rebuilds what depends on them.
  state.flags.structure_changed = true;
  state.flags.sheet_renamed = false;
  // No rule or table lies in the cells that move, but the formulas of any sheet's rules and tables
  // may name them.
  RuleRewrites rules = rule_formula_shifts(wb, sheet_key, {}, axis, shift);
  mark_rule_rewrites(wb, rules);
  TableRewrites tables = table_formula_shifts(wb, sheet_key, {}, axis, shift);
  CellMetadataKeep metadata(wb, sheet_key, axis, shift);
  apply_formula_text_shifts(state, std::move(*texts));
  drop_recalc_plan(state.workbook, sheet_key);
  state.flags.formulas_changed = true;
  state.flags.occupancy_index_stale = true;
  if (auto it = wb.comment_cells.find(sheet_key); it != wb.comment_cells.end()) {
    shift_cell_keys(it->second, axis, shift);
  }
  note_line_edit(wb, sheet_key, axis, shift);
  shift_data_tables(state, sheet_key, axis, shift);
  shift_cell_metadata(state, sheet_key, axis, shift, &metadata);
  Result<void> moved = move_cells(state, sheet_key, axis, shift);
  if (moved) {
    metadata.commit();
    put_rule_rewrites(wb, rules);
    put_table_rewrites(wb, tables);
  }
  return rollback.settle(std::move(moved));
}

}  // namespace

Result<void> delete_cells_shifting(VmState& state, std::string_view sheet_key, const CellRect& rect,
                                   CellShift direction) {
  return shift_cells(state, sheet_key, rect, direction, AxisShiftKind::Delete);
}

Result<void> insert_cells_shifting(VmState& state, std::string_view sheet_key, const CellRect& rect,
                                   CellShift direction) {
  return shift_cells(state, sheet_key, rect, direction, AxisShiftKind::Insert);
}

}  // namespace vorpane
