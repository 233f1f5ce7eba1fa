#include "vm/workbook_ops/record_shifts.h"

#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"
#include "types/address.h"
#include "types/unicode.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/cell_grid.h"
#include "workbook/data_validations.h"
#include "workbook/tables.h"
#include "types/work_meter.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace vorpane {
namespace {

// A formula's rewrite through an edit tokenizes and parses each byte of its text, and may scan it
// twice more when it does not parse: far dearer than the byte copy a unit stands for.
constexpr uint64_t kRewriteUnitsPerByte = 64;

// Charges the rewrite of one formula or name text; true when the edit must stop.
bool formula_rewrite_must_stop(std::string_view text) {
  return work_must_stop(kWorkUnitsPerCell + text.size() * kRewriteUnitsPerByte);
}

uint32_t axis_limit(EditAxis axis) { return axis == EditAxis::Rows ? kMaxSheetRows : kMaxSheetCols; }

// The point rule, with lines pushed past the grid dropped.
std::optional<uint32_t> move_line(uint32_t p, EditAxis axis, const AxisShift& shift) {
  const std::optional<uint64_t> moved = shift_point(p, shift);
  if (!moved) return std::nullopt;
  if (*moved > axis_limit(axis) && p <= axis_limit(axis)) return std::nullopt;
  return static_cast<uint32_t>(*moved);
}

// The interval rule, with an interval pushed past the grid dropped and one reaching past it cut.
std::optional<std::pair<uint32_t, uint32_t>> move_span(uint32_t first, uint32_t last, EditAxis axis,
                                                       const AxisShift& shift) {
  if (first > last) {
    // Not an interval; its two ends move as points (it can only come from a file).
    const auto f = move_line(first, axis, shift);
    const auto l = move_line(last, axis, shift);
    if (!f || !l) return std::nullopt;
    return std::pair{*f, *l};
  }
  const auto moved = shift_interval(first, last, shift);
  if (!moved) return std::nullopt;
  const uint64_t limit = axis_limit(axis);
  uint64_t new_first = moved->first;
  uint64_t new_last = moved->second;
  if (new_first > limit && first <= limit) return std::nullopt;
  if (new_last > limit && last <= limit) new_last = limit;
  return std::pair{static_cast<uint32_t>(new_first), static_cast<uint32_t>(new_last)};
}

// A rectangle moved on the axis by the interval rule; nothing when its interval is removed.
std::optional<CellRect> move_rect(const CellRect& r, EditAxis axis, const AxisShift& shift) {
  CellRect out = r;
  if (axis == EditAxis::Rows) {
    const auto span = move_span(r.first_row, r.last_row, axis, shift);
    if (!span) return std::nullopt;
    out.first_row = span->first;
    out.last_row = span->second;
  } else {
    const auto span = move_span(r.first_col, r.last_col, axis, shift);
    if (!span) return std::nullopt;
    out.first_col = span->first;
    out.last_col = span->second;
  }
  return out;
}

// A cell key moved on the axis by the point rule.
std::optional<uint64_t> move_cell_key(uint64_t key, EditAxis axis, const AxisShift& shift) {
  uint32_t row = cell_grid::cell_key_row(key);
  uint32_t col = cell_grid::cell_key_col(key);
  if (!shift.moves_line(axis == EditAxis::Rows ? col : row)) return key;
  const auto moved = move_line(axis == EditAxis::Rows ? row : col, axis, shift);
  if (!moved) return std::nullopt;
  (axis == EditAxis::Rows ? row : col) = *moved;
  return cell_grid::cell_key(row, col);
}

// Rebuilds a map keyed by cell key with every key moved; entries whose key is removed are dropped.
// With `kept`, the old map goes there (its moved values left behind as moved-from husks).
template <class T>
void shift_cell_keyed(PerSheet<CellKeyed<T>>& maps, std::string_view sheet_key, EditAxis axis,
                      const AxisShift& shift, std::optional<CellKeyed<T>>* kept = nullptr) {
  auto it = maps.find(sheet_key);
  if (it == maps.end()) return;
  CellKeyed<T> out;
  out.reserve(it->second.size());
  for (auto& [key, value] : it->second) {
    if (auto moved = move_cell_key(key, axis, shift)) out.emplace(*moved, std::move(value));
  }
  if (kept != nullptr) kept->emplace(std::move(it->second));
  it->second = std::move(out);
}

// Undoes shift_cell_keyed: the moved values come back from the new map into the old one, which
// takes its place again.
template <class T>
void unshift_cell_keyed(PerSheet<CellKeyed<T>>& maps, std::string_view sheet_key, EditAxis axis,
                        const AxisShift& shift, std::optional<CellKeyed<T>>& kept) noexcept {
  if (!kept) return;
  auto it = maps.find(sheet_key);
  if (it == maps.end()) return;
  if constexpr (!std::is_trivially_copyable_v<T>) {
    for (auto& [key, value] : *kept) {
      auto moved = move_cell_key(key, axis, shift);
      if (!moved) continue;
      if (auto now = it->second.find(*moved); now != it->second.end()) value = std::move(now->second);
    }
  }
  it->second = std::move(*kept);
  kept.reset();
}

// Rebuilds a list of column runs by the interval rule.
template <class Run>
void shift_column_runs(PerSheet<std::vector<Run>>& map, std::string_view sheet_key, const AxisShift& shift) {
  auto it = map.find(sheet_key);
  if (it == map.end()) return;
  std::vector<Run> out;
  out.reserve(it->second.size());
  for (const Run& run : it->second) {
    const auto span = move_span(run.first_col, run.last_col, EditAxis::Columns, shift);
    if (!span) continue;
    Run moved = run;
    moved.first_col = span->first;
    moved.last_col = span->second;
    out.push_back(moved);
  }
  it->second = std::move(out);
}

// Rebuilds a map keyed by row (or column) number by the point rule.
template <class T>
void shift_row_keyed(PerSheet<FlatMap<uint32_t, T>>& map, std::string_view sheet_key,
                     const AxisShift& shift, EditAxis axis = EditAxis::Rows) {
  auto it = map.find(sheet_key);
  if (it == map.end()) return;
  FlatMap<uint32_t, T> out;
  out.reserve(it->second.size());
  for (const auto& [row, value] : it->second) {
    if (auto moved = move_line(row, axis, shift)) out.emplace(*moved, value);
  }
  it->second = std::move(out);
}

}  // namespace

bool formula_text_starts_with_equals(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    const char32_t c = utf8_next(text, next);
    if (!is_unicode_whitespace(c)) break;
    pos = next;
  }
  return pos < text.size() && text[pos] == '=';
}

Result<FormulaTextShifts> plan_formula_text_shifts(const VmState& state, std::string_view sheet_key,
                                                   EditAxis axis, const AxisShift& shift) {
  const WorkbookState& wb = state.workbook;
  FormulaTextShifts plan;
  // Print titles and areas are lists of whole lines and ranges the formula parser does not read.
  auto name_text = [&](const SheetKey* scope, const std::string& name, const std::string& text,
                       std::string_view host) -> bool {
    if (formula_rewrite_must_stop(text)) return false;
    if (std::optional<std::string> out = rewrite_stored_formula_rows_cols(text, host, sheet_key, axis, shift)) {
      plan.names.push_back({scope == nullptr ? SheetKey() : *scope, scope != nullptr, name, std::move(*out)});
    }
    return true;
  };
  // A workbook name without a sheet qualifier cannot name a cell of any sheet in particular.
  for (const auto& [name, text] : wb.workbook_names) {
    if (text.find('!') != std::string::npos && !name_text(nullptr, name, text, sheet_key)) {
      return fail(work_stop_message());
    }
  }
  for (const auto& [scope, names] : wb.sheet_names) {
    for (const auto& [name, text] : names) {
      if (!name_text(&scope, name, text, scope)) return fail(work_stop_message());
    }
  }
  for (const auto& [host, cells] : wb.sheets) {
    FormulaTextShifts::SheetFormulas changes{host, {}};
    bool stopped = false;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      if (stopped || (stopped = formula_rewrite_must_stop(text))) return;
      if (auto rewritten = rewrite_formula_for_shift(text, host, sheet_key, axis, shift)) {
        changes.cells.push_back({row, col, std::move(*rewritten)});
      }
    });
    if (stopped) return fail(work_stop_message());
    if (!changes.cells.empty()) plan.sheets.push_back(std::move(changes));
  }
  return plan;
}

void apply_formula_text_shifts(VmState& state, FormulaTextShifts&& plan) {
  WorkbookState& wb = state.workbook;
  for (FormulaTextShifts::NameText& n : plan.names) {
    TextMap<std::string>* names = &wb.workbook_names;
    if (n.sheet_local) {
      auto scoped = wb.sheet_names.find(n.scope);
      if (scoped == wb.sheet_names.end()) continue;
      names = &scoped->second;
    }
    if (auto it = names->find(n.name); it != names->end()) it->second = std::move(n.text);
  }
  for (FormulaTextShifts::SheetFormulas& sheet : plan.sheets) {
    auto cells = wb.sheets.find(sheet.host);
    if (cells == wb.sheets.end()) continue;
    // Only the text changes: the cached value stays until the next recalculation.
    for (FormulaTextShifts::CellText& c : sheet.cells) {
      if (const std::optional<std::string_view> old = cells->second.formula_at(c.row, c.col)) {
        follow_unlisted_link_formula(wb, sheet.host, *old, c.text);
      }
      cells->second.set_formula(c.row, c.col, c.text, cells->second.value_at(c.row, c.col));
    }
    // The sheet's plan holds the trees of the old texts: the next recalculation rebuilds it.
    drop_recalc_plan(wb, sheet.host);
  }
}

void follow_unlisted_link_formula(WorkbookState& wb, std::string_view host_key, std::string_view old_text,
                                  std::string_view new_text) {
  auto it = wb.unlisted_link_formulas.find(host_key);
  if (it == wb.unlisted_link_formulas.end()) return;
  std::vector<std::string>& texts = it->second;
  if (!std::binary_search(texts.begin(), texts.end(), old_text)) return;
  const auto at = std::lower_bound(texts.begin(), texts.end(), new_text);
  if (at == texts.end() || *at != new_text) texts.insert(at, std::string(new_text));
}

std::optional<std::string> rewrite_formula_for_shift(std::string_view text, std::string_view host_key,
                                                     std::string_view target_key, EditAxis axis,
                                                     const AxisShift& shift) {
  // A formula the parser does not read (another program's syntax) has its references found in the
  // text, so that the text a save writes still names the same cells.
  std::optional<std::string> out = rewrite_stored_formula_rows_cols(text, host_key, target_key, axis, shift);
  if (!out) return std::nullopt;
  if (formula_text_starts_with_equals(text)) return "=" + *out;
  return out;
}

namespace {

// One family of anchored blocks through a row or column edit (see shift_spill_anchors). `owns_cells`:
// the block's cells hold the formula's values (a spill, a fixed block), not cells in the way of one.
void shift_block_records(VmState& state, std::string_view sheet_key, PerSheet<Cow<SpillAnchorMap>>& records,
                         EditAxis axis, const AxisShift& shift, bool owns_cells) {
  auto it = records.find(sheet_key);
  if (it == records.end() || !it->second || shift.count == 0) return;
  SpillAnchorMap out;
  out.reserve(it->second->size());
  const uint64_t band_end = uint64_t{shift.start} + shift.count;  // first line behind a deleted band
  std::vector<CellRect> orphaned;  // the cells of blocks whose anchor the edit deletes, where they are now
  for (const auto& [key, block] : *it->second) {
    const uint64_t first = axis == EditAxis::Rows ? block.anchor_row : block.anchor_col;
    const uint64_t extent = axis == EditAxis::Rows ? block.rows : block.cols;
    const uint64_t last = first + (extent == 0 ? 0 : extent - 1);
    SpillRect moved = block;
    if (shift.kind == AxisShiftKind::Delete && first >= shift.start && first < band_end) {
      // The anchor goes: so does what it spilled past the band.
      if (owns_cells && last >= band_end) {
        CellRect rest{block.anchor_row, block.anchor_col,
                      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{block.anchor_row} + block.rows - 1, UINT32_MAX)),
                      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{block.anchor_col} + block.cols - 1, UINT32_MAX))};
        (axis == EditAxis::Rows ? rest.first_row : rest.first_col) = static_cast<uint32_t>(band_end);
        orphaned.push_back(rest);
      }
      continue;
    }
    // Lines inserted inside the block, or deleted from it below the anchor: the block stretches or
    // shrinks with them, so that the formula's next run spreads its result over it anew, clearing
    // what it no longer covers, instead of finding its own old values in the way.
    if (shift.kind == AxisShiftKind::Insert && first < shift.start && last >= shift.start) {
      (axis == EditAxis::Rows ? moved.rows : moved.cols) = extent + shift.count;
    } else if (shift.kind == AxisShiftKind::Delete && first < shift.start && last >= shift.start) {
      (axis == EditAxis::Rows ? moved.rows : moved.cols) = extent - (std::min<uint64_t>(last + 1, band_end) - shift.start);
    } else {
      const auto moved_last = move_line(static_cast<uint32_t>(std::min<uint64_t>(last, UINT32_MAX)), axis, shift);
      if (!moved_last) continue;  // the block would reach past the grid
    }
    if (first + (axis == EditAxis::Rows ? moved.rows : moved.cols) - 1 > axis_limit(axis)) continue;
    const auto moved_key = move_cell_key(key, axis, shift);
    if (!moved_key) continue;
    moved.anchor_row = cell_grid::cell_key_row(*moved_key);
    moved.anchor_col = cell_grid::cell_key_col(*moved_key);
    out.emplace(*moved_key, moved);
  }
  it->second = Cow<SpillAnchorMap>::make(std::move(out));
  if (orphaned.empty()) return;
  // Called before the cells move: the orphaned values are erased where they stand.
  Result<SheetCells*> cells = find_sheet_cells_mut(state, sheet_key);
  if (!cells) return;
  std::vector<CellAddress> gone;
  for (const CellRect& rect : orphaned) {
    (*cells)->for_each_in_rect(rect, [&](uint32_t r, uint32_t c, const Value&, const std::string_view* formula) {
      if (formula == nullptr) gone.push_back({r, c});
    });
  }
  for (const CellAddress& a : gone) (*cells)->erase(a.row, a.col);
}

}  // namespace

void shift_spill_anchors(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift) {
  FormulaRecords& records = state.workbook.formula;
  shift_block_records(state, sheet_key, records.spill_anchors, axis, shift, true);
  shift_block_records(state, sheet_key, records.array_formulas, axis, shift, true);
  shift_block_records(state, sheet_key, records.blocked_spills, axis, shift, false);
}

void shift_merges(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift) {
  auto it = state.workbook.merged_ranges.find(sheet_key);
  if (it == state.workbook.merged_ranges.end()) return;
  std::vector<CellRect> out;
  out.reserve(it->second.size());
  for (const CellRect& merge : it->second) {
    auto moved = move_rect(merge, axis, shift);
    if (moved && !moved->is_single_cell()) out.push_back(*moved);
  }
  it->second = std::move(out);
}

void shift_cell_keys(FlatSet<uint64_t>& cells, EditAxis axis, const AxisShift& shift) {
  FlatSet<uint64_t> out;
  out.reserve(cells.size());
  for (uint64_t key : cells) {
    if (auto moved = move_cell_key(key, axis, shift)) out.insert(*moved);
  }
  cells = std::move(out);
}

std::optional<CellRect> shift_rect(const CellRect& rect, EditAxis axis, const AxisShift& shift) {
  return move_rect(rect, axis, shift);
}

std::optional<CellAddress> shift_cell_address(uint32_t row, uint32_t col, EditAxis axis, const AxisShift& shift) {
  const std::optional<uint64_t> moved = move_cell_key(cell_grid::cell_key(row, col), axis, shift);
  if (!moved) return std::nullopt;
  return CellAddress{cell_grid::cell_key_row(*moved), cell_grid::cell_key_col(*moved)};
}

EditAxis line_edit_axis(const LineEdit& edit) { return edit.columns ? EditAxis::Columns : EditAxis::Rows; }

AxisShift line_edit_shift(const LineEdit& edit) {
  return AxisShift{edit.deletion ? AxisShiftKind::Delete : AxisShiftKind::Insert, edit.start, edit.count,
                   edit.band_first, edit.band_last};
}

LineEdit line_edit_of(EditAxis axis, const AxisShift& shift) {
  return LineEdit{axis == EditAxis::Columns, shift.kind == AxisShiftKind::Delete, shift.start, shift.count,
                  shift.band_first, shift.band_last};
}

void note_line_edit(WorkbookState& wb, std::string_view sheet_key, EditAxis axis, const AxisShift& shift) {
  auto it = wb.line_edits.find(sheet_key);
  if (it == wb.line_edits.end()) it = wb.line_edits.try_emplace(SheetKey(sheet_key)).first;
  it->second.push_back(line_edit_of(axis, shift));
}

bool shift_autofilter_item(FilterColumn& column, uint32_t old_first_col, uint32_t new_first_col,
                           uint32_t new_last_col, EditAxis axis, const AxisShift& shift) {
  if (axis == EditAxis::Rows) return true;
  const uint64_t absolute = uint64_t{old_first_col} + column.col_offset;
  if (absolute > kMaxSheetCols) return true;  // already off the grid: nothing to follow
  const auto moved = move_line(static_cast<uint32_t>(absolute), axis, shift);
  if (!moved || *moved < new_first_col || *moved > new_last_col) return false;
  const uint32_t offset = *moved - new_first_col;
  if (offset != column.col_offset) {
    column.col_offset = offset;
    column.offset_changed = true;
  }
  return true;
}

void shift_autofilters(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift) {
  WorkbookState& wb = state.workbook;
  auto it = wb.autofilters.find(sheet_key);
  if (it == wb.autofilters.end()) return;
  AutoFilter& filter = it->second;
  const auto ref = move_rect(filter.ref, axis, shift);
  if (!ref) {
    wb.autofilters.erase(it);
    wb.autofilter_changed_sheets.insert(std::string(sheet_key));
    return;
  }
  bool dropped = false;
  std::vector<FilterColumn> columns;
  columns.reserve(filter.columns.size());
  for (FilterColumn& column : filter.columns) {
    if (shift_autofilter_item(column, filter.ref.first_col, ref->first_col, ref->last_col, axis, shift)) {
      columns.push_back(std::move(column));
    } else {
      dropped = true;
    }
  }
  const bool moved =
      std::any_of(columns.begin(), columns.end(), [](const FilterColumn& c) { return c.offset_changed; });
  const bool changed = dropped || moved || !(*ref == filter.ref);
  filter.ref = *ref;
  filter.columns = std::move(columns);
  if (changed) wb.autofilter_changed_sheets.insert(std::string(sheet_key));
}

bool shift_table_record(TableDef& table, EditAxis axis, const AxisShift& shift) {
  const auto ref = move_rect(table.ref, axis, shift);
  if (!ref) return false;
  // A column deletion inside the table takes its table columns along, so the saved part keeps
  // one column entry per sheet column.
  if (axis == EditAxis::Columns && shift.kind == AxisShiftKind::Delete && shift.count > 0) {
    std::vector<TableColumn> kept;
    kept.reserve(table.columns.size());
    for (size_t k = 0; k < table.columns.size(); ++k) {
      const uint64_t col = uint64_t{table.ref.first_col} + k;
      if (col >= shift.start && col < uint64_t{shift.start} + shift.count) {
        table.pending_edits.push_back(RemoveColumn{table.columns[k].name});
      } else {
        kept.push_back(std::move(table.columns[k]));
      }
    }
    table.columns = std::move(kept);
  }
  std::vector<uint32_t> cleared;
  if (table.auto_filter_ref) {
    const CellRect old_filter = *table.auto_filter_ref;
    const auto filter = move_rect(old_filter, axis, shift);
    for (const FilterColumn& column : table.autofilter_columns) cleared.push_back(column.col_offset);
    std::vector<FilterColumn> columns;
    if (filter) {
      columns.reserve(table.autofilter_columns.size());
      for (FilterColumn& column : table.autofilter_columns) {
        if (shift_autofilter_item(column, old_filter.first_col, filter->first_col, filter->last_col, axis, shift)) {
          columns.push_back(std::move(column));
        }
      }
    }
    // Offsets the new list no longer holds are cleared in the saved part.
    std::erase_if(cleared, [&](uint32_t offset) {
      return std::any_of(columns.begin(), columns.end(), [&](const FilterColumn& c) { return c.col_offset == offset; });
    });
    table.auto_filter_ref = filter;
    table.autofilter_columns = std::move(columns);
  }
  table.ref = *ref;
  table.pending_edits.push_back(SetRef{*ref});
  // A loaded table's sort state stays in its part as written: the save moves it by the same edits.
  if (!table.part_path.empty()) table.pending_edits.push_back(ShiftSortState{line_edit_of(axis, shift)});
  if (table.auto_filter_ref) table.pending_edits.push_back(SetAutoFilterRef{*table.auto_filter_ref});
  for (uint32_t offset : cleared) table.pending_edits.push_back(ClearFilterColumn{offset});
  for (const FilterColumn& column : table.autofilter_columns) {
    if (column.offset_changed) table.pending_edits.push_back(SetFilterColumn{column.col_offset, column.criteria});
  }
  return true;
}

void shift_tables(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift) {
  auto it = state.workbook.sheet_tables.find(sheet_key);
  if (it == state.workbook.sheet_tables.end()) return;
  std::vector<TableDef> kept;
  kept.reserve(it->second.size());
  for (TableDef& table : it->second) {
    if (!shift_table_record(table, axis, shift)) continue;
    // The sheet's own tables name its cells unqualified; the tables of other sheets that name it
    // follow through table_formula_shifts.
    rewrite_table_formulas(table, [&](std::string_view text) {
      return rewrite_formula_for_shift(text, sheet_key, sheet_key, axis, shift);
    });
    kept.push_back(std::move(table));
  }
  it->second = std::move(kept);
}

namespace {

// One data table moved whole: its range and input cells (r1, r2) written anew in its formula
// element's attributes. Nothing when the edit cuts the range (its lines move apart, or only some of
// its cells are in the band that moves) or deletes a cell of it or an input cell.
std::optional<DataTableRecord> moved_data_table(const DataTableRecord& table, EditAxis axis, const AxisShift& shift) {
  const CellRect& r = table.ref;
  const bool rows = axis == EditAxis::Rows;
  const uint32_t cross_first = rows ? r.first_col : r.first_row;
  const uint32_t cross_last = rows ? r.last_col : r.last_row;
  const bool outside_band = cross_last < shift.band_first || cross_first > shift.band_last;
  if (!outside_band && !shift.moves_span(cross_first, cross_last)) return std::nullopt;
  const std::optional<uint64_t> first = move_cell_key(cell_grid::cell_key(r.first_row, r.first_col), axis, shift);
  const std::optional<uint64_t> last = move_cell_key(cell_grid::cell_key(r.last_row, r.last_col), axis, shift);
  if (!first || !last) return std::nullopt;
  const CellRect moved{cell_grid::cell_key_row(*first), cell_grid::cell_key_col(*first), cell_grid::cell_key_row(*last),
                       cell_grid::cell_key_col(*last)};
  if (moved.last_row - moved.first_row != r.last_row - r.first_row ||
      moved.last_col - moved.first_col != r.last_col - r.first_col) {
    return std::nullopt;
  }
  std::string element = "<f " + table.attributes + "/>";
  bool changed = moved != r;
  if (changed) {
    element = xml_set_attribute(element, "ref", r.first_row == r.last_row && r.first_col == r.last_col
                                                    ? cell_a1_text(moved.first_row, moved.first_col)
                                                    : range_a1_text(moved));
  }
  for (const std::string_view input : {"r1", "r2"}) {
    const std::optional<std::string> text = xml_tag_attribute(element, input);
    if (!text) continue;
    const std::optional<CellAddress> cell = parse_a1(*text);
    if (!cell) return std::nullopt;
    const uint64_t from = cell_grid::cell_key(cell->row, cell->col);
    const std::optional<uint64_t> to = move_cell_key(from, axis, shift);
    if (!to) return std::nullopt;
    if (*to == from) continue;
    changed = true;
    element = xml_set_attribute(element, input, cell_a1_text(cell_grid::cell_key_row(*to), cell_grid::cell_key_col(*to)));
  }
  // A table the edit left in place keeps its attributes as written.
  if (!changed) return table;
  // Back to the attribute text between "<f " and "/>".
  DataTableRecord out = table;
  out.ref = moved;
  out.attributes = element.substr(3, element.size() - 5);
  return out;
}

}  // namespace

void shift_data_tables(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift) {
  auto it = state.workbook.data_tables.find(sheet_key);
  if (it == state.workbook.data_tables.end()) return;
  std::vector<DataTableRecord> kept;
  kept.reserve(it->second.size());
  for (const DataTableRecord& table : it->second) {
    if (std::optional<DataTableRecord> moved = moved_data_table(table, axis, shift)) kept.push_back(std::move(*moved));
  }
  it->second = std::move(kept);
}

TableRewrites table_formula_shifts(const WorkbookState& wb, std::string_view sheet_key, std::string_view skip,
                                   EditAxis axis, const AxisShift& shift) {
  return rewritten_table_formulas(wb.sheet_tables, skip, [&](std::string_view text, std::string_view host) {
    return rewrite_formula_for_shift(text, host, sheet_key, axis, shift);
  });
}

namespace {

// One rule's ranges; whether they changed. A rule left with none is dropped by its caller.
template <class Rule>
bool shift_rule_ranges(Rule& rule, EditAxis axis, const AxisShift& shift) {
  std::vector<CellRect> sqref;
  sqref.reserve(rule.sqref.size());
  for (const CellRect& r : rule.sqref) {
    if (auto moved = move_rect(r, axis, shift)) sqref.push_back(*moved);
  }
  if (!sqref.empty() && sqref == rule.sqref) return false;
  rule.sqref = std::move(sqref);
  rule.sqref_changed = true;
  return true;
}

// The rules of one sheet through the edit of that sheet; whether any changed.
template <class Rule>
bool shift_rule_list(std::vector<Rule>& rules, std::string_view sheet_key, EditAxis axis, const AxisShift& shift) {
  // The sheet's own rules name its cells unqualified; the rules of other sheets that name it follow
  // through rule_formula_shifts.
  bool changed = rewrite_rule_formulas(rules, [&](std::string_view text) {
    return rewrite_formula_for_shift(text, sheet_key, sheet_key, axis, shift);
  });
  std::vector<Rule> kept;
  kept.reserve(rules.size());
  for (Rule& rule : rules) {
    changed |= shift_rule_ranges(rule, axis, shift);
    if (!rule.sqref.empty()) kept.push_back(std::move(rule));
  }
  rules = std::move(kept);
  return changed;
}

}  // namespace

void shift_sheet_rules(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift) {
  WorkbookState& wb = state.workbook;
  if (auto it = wb.sheet_validations.find(sheet_key); it != wb.sheet_validations.end()) {
    if (shift_rule_list(it->second, sheet_key, axis, shift)) wb.validation_edited_sheets.insert(std::string(sheet_key));
  }
  if (auto it = wb.conditional_formats.find(sheet_key); it != wb.conditional_formats.end()) {
    shift_rule_list(it->second, sheet_key, axis, shift);
  }
  if (auto it = wb.sheet_range_records.find(sheet_key); it != wb.sheet_range_records.end()) {
    shift_rule_list(it->second, sheet_key, axis, shift);
  }
}

RuleRewrites rule_formula_shifts(const WorkbookState& wb, std::string_view sheet_key, std::string_view skip,
                                 EditAxis axis, const AxisShift& shift) {
  return rewritten_rules(wb, skip, [&](std::string_view text, std::string_view host) {
    return rewrite_formula_for_shift(text, host, sheet_key, axis, shift);
  });
}

std::vector<AxisInterval> shift_line_intervals(const std::vector<AxisInterval>& intervals, EditAxis axis,
                                               const AxisShift& shift) {
  std::vector<AxisInterval> out;
  out.reserve(intervals.size());
  for (const AxisInterval& i : intervals) {
    if (auto span = move_span(i.first, i.last, axis, shift)) out.push_back({span->first, span->second});
  }
  return out;
}

CellMetadataKeep::~CellMetadataKeep() {
  if (committed_) return;
  unshift_cell_keyed(wb_.cell_style_indexes, sheet_key_, axis_, shift_, style_indexes_);
  unshift_cell_keyed(wb_.resolved_number_formats, sheet_key_, axis_, shift_, resolved_formats_);
  unshift_cell_keyed(wb_.number_format_edits, sheet_key_, axis_, shift_, format_edits_);
  unshift_cell_keyed(wb_.cell_style_overrides, sheet_key_, axis_, shift_, style_overrides_);
  // The copies' keys and sources are plain numbers: the old map holds them all still.
  unshift_cell_keyed(wb_.style_copies, sheet_key_, axis_, shift_, style_copies_);
}

void shift_cell_metadata(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift,
                         CellMetadataKeep* keep) {
  WorkbookState& wb = state.workbook;
  shift_cell_keyed(wb.cell_style_indexes, sheet_key, axis, shift, keep ? &keep->style_indexes_ : nullptr);
  shift_cell_keyed(wb.resolved_number_formats, sheet_key, axis, shift, keep ? &keep->resolved_formats_ : nullptr);
  shift_cell_keyed(wb.number_format_edits, sheet_key, axis, shift, keep ? &keep->format_edits_ : nullptr);
  shift_cell_keyed(wb.cell_style_overrides, sheet_key, axis, shift, keep ? &keep->style_overrides_ : nullptr);
  // Formatted runs follow their cells (the edit's rollback holds the old map).
  shift_cell_keyed(wb.rich_texts, sheet_key, axis, shift);
  // A style copy moves both its own key and the source it copies from; it goes when either goes.
  if (auto it = wb.style_copies.find(sheet_key); it != wb.style_copies.end()) {
    CellKeyed<uint64_t> out;
    out.reserve(it->second.size());
    for (const auto& [key, source] : it->second) {
      const auto moved_key = move_cell_key(key, axis, shift);
      const auto moved_source = move_cell_key(source, axis, shift);
      if (moved_key && moved_source) out.emplace(*moved_key, *moved_source);
    }
    if (keep != nullptr) keep->style_copies_.emplace(std::move(it->second));
    it->second = std::move(out);
  }
}

void shift_row_heights(VmState& state, std::string_view sheet_key, const AxisShift& shift) {
  shift_row_keyed(state.workbook.row_heights, sheet_key, shift);
  shift_row_keyed(state.workbook.row_looks, sheet_key, shift);
}

void shift_row_style_indexes(VmState& state, std::string_view sheet_key, const AxisShift& shift) {
  shift_row_keyed(state.workbook.row_style_indexes, sheet_key, shift);
  shift_row_keyed(state.workbook.row_default_styles, sheet_key, shift);
}

void shift_column_widths(VmState& state, std::string_view sheet_key, const AxisShift& shift) {
  shift_column_runs(state.workbook.column_widths, sheet_key, shift);
}

void shift_column_style_indexes(VmState& state, std::string_view sheet_key, const AxisShift& shift) {
  shift_column_runs(state.workbook.column_style_indexes, sheet_key, shift);
  shift_row_keyed(state.workbook.column_default_styles, sheet_key, shift, EditAxis::Columns);
}

}  // namespace vorpane
