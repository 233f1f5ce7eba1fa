#include "vm/objects/clipboard_paste.h"

#include "formula/formula_rewrite.h"
#include "parser/parse_try.h"
#include "types/flat_map.h"
#include "types/vba_array.h"
#include "types/work_meter.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_values.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/record_shifts.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/autofilters.h"
#include "vm/objects/special_cells.h"
#include "workbook/cell_styles.h"
#include "workbook/formula_records.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_layout.h"
#include "workbook/sheet_registry.h"
#include "workbook/tile_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

CellRect corners_ordered(const CellRect& r) {
  return CellRect{std::min(r.first_row, r.last_row), std::min(r.first_col, r.last_col),
                  std::max(r.first_row, r.last_row), std::max(r.first_col, r.last_col)};
}

uint64_t rect_rows(const CellRect& r) { return uint64_t{r.last_row} - r.first_row + 1; }
uint64_t rect_cols(const CellRect& r) { return uint64_t{r.last_col} - r.first_col + 1; }

bool contains(const CellRect& outer, const CellRect& inner) {
  return inner.first_row >= outer.first_row && inner.last_row <= outer.last_row &&
         inner.first_col >= outer.first_col && inner.last_col <= outer.last_col;
}
// The merges lying inside the rectangle as offsets from its top-left cell, sorted.
std::vector<CellRect> merge_layout(const std::vector<CellRect>& merges, const CellRect& rect, bool swap) {
  std::vector<CellRect> layout;
  for (const CellRect& m : merges) {
    if (!contains(rect, m)) continue;
    CellRect off{m.first_row - rect.first_row, m.first_col - rect.first_col, m.last_row - rect.first_row,
                 m.last_col - rect.first_col};
    if (swap) off = CellRect{off.first_col, off.first_row, off.last_col, off.last_row};
    layout.push_back(off);
  }
  auto key = [](const CellRect& r) { return std::tuple(r.first_row, r.first_col, r.last_row, r.last_col); };
  std::sort(layout.begin(), layout.end(), [&](const CellRect& a, const CellRect& b) { return key(a) < key(b); });
  return layout;
}

// The sheet line of a packed offset: the offset past the bounds' first line, or within its run.
uint64_t source_line(const std::vector<Clipboard::LineRun>& runs, uint32_t first, uint32_t offset) {
  if (runs.empty()) return uint64_t{first} + offset;
  auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                             [](uint32_t o, const Clipboard::LineRun& run) { return o < run.packed; });
  const Clipboard::LineRun& run = *(it == runs.begin() ? it : std::prev(it));
  return uint64_t{run.first} + (offset - run.packed);
}

// The packed offset of a sheet line, or nothing when no run takes it.
std::optional<uint32_t> packed_offset(const std::vector<Clipboard::LineRun>& runs, uint32_t first, uint32_t line) {
  if (runs.empty()) return line - first;
  auto it = std::upper_bound(runs.begin(), runs.end(), line,
                             [](uint32_t l, const Clipboard::LineRun& run) { return l < run.first; });
  if (it == runs.begin()) return std::nullopt;
  const Clipboard::LineRun& run = *std::prev(it);
  if (line - run.first >= run.count) return std::nullopt;
  return run.packed + (line - run.first);
}

uint64_t packed_count(const std::vector<Clipboard::LineRun>& runs, uint64_t bounds_count) {
  return runs.empty() ? bounds_count : uint64_t{runs.back().packed} + runs.back().count;
}

// Stores one copied cell at (row, col): a formula with its relative references moved by the
// distance from the cell it was copied from (at source_row, source_col) (an unreadable text lands as it was), else the value.
void store_pasted_cell(SheetCells& sheet, const ClipboardCell& cell, const std::vector<std::string>& formulas,
                       uint64_t source_row, uint64_t source_col, uint32_t row, uint32_t col, bool values_only) {
  // PasteSpecial xlPasteValues: a formula arrives as the value it had when copied.
  if (values_only || cell.formula == 0 || cell.formula > formulas.size()) {
    sheet.set_value(row, col, cell.value);
    return;
  }
  const std::string& formula = formulas[cell.formula - 1];
  const int64_t row_delta = int64_t{row} - static_cast<int64_t>(source_row);
  const int64_t col_delta = int64_t{col} - static_cast<int64_t>(source_col);
  auto moved = rewrite_formula_offset(formula, row_delta, col_delta, kMaxSheetRows, kMaxSheetCols);
  if (!moved || !*moved) {
    sheet.set_formula(row, col, formula, cell.value);
    return;
  }
  std::string text = formula_text_starts_with_equals(formula) ? "=" + **moved : std::move(**moved);
  sheet.set_formula(row, col, text, cell.value);
}

// What a paste into the active sheet leaves for the rest of the engine: the formulas that read the
// pasted cells (and any pasted formula) are computed again by the next recalculation, and the
// searches and the tile cache forget what they knew of the cells.
Result<void> note_paste(VmState& state, const CellRect& dest) {
  const SheetKey& key = state.workbook.active_sheet;
  drop_recalc_plan(state.workbook, key);
  state.flags.formulas_changed = true;
  state.flags.recalc_maps_in_step = true;
  state.flags.occupancy_index_stale = true;
  state.workbook.append_cursor.erase(key);
  return drop_tiles_in_rect(state.workbook, key, dest.first_row, dest.first_col, dest.last_row, dest.last_col);
}

// What a paste with an operation leaves in a cell holding `target` when `source` was copied: the
// arithmetic on two numbers (an empty cell counting as 0); a copied text, logical or error arrives
// as it is, and a destination holding one keeps it when a number or nothing was copied. A blank
// meeting a blank stays empty.
std::optional<double> paste_cell_number(const Value& v) {
  if (v.is_float()) return v.as_float();
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  return std::nullopt;
}

Value paste_operation_value(const Value& target, const Value& source, PasteOperation operation) {
  const std::optional<double> b = paste_cell_number(source);
  if (!b && !source.is_empty()) return source;  // an error or a text arrives as it is
  const std::optional<double> a = paste_cell_number(target);
  if (!a && !target.is_empty()) return target;  // an error or a text stays
  if (!a && !b) return Value::empty();
  const double x = a.value_or(0.0);
  const double y = b.value_or(0.0);
  switch (operation) {
    case PasteOperation::Add: return Value::number(x + y);
    case PasteOperation::Subtract: return Value::number(x - y);
    case PasteOperation::Multiply: return Value::number(x * y);
    case PasteOperation::Divide: return y == 0.0 ? Value::error(ErrorCode::DivZero) : Value::number(x / y);
    case PasteOperation::None: break;
  }
  return source;
}

// The snapshot of one area combined with what the destination rectangle holds (PasteSpecial with
// an Operation): each cell of the rectangle takes paste_operation_value of its value and the copied
// cell at its place. A formula on either side would need the formula combined with the number,
// which is refused rather than flattened to a value; Paste:=xlPasteValues takes copied formulas as
// their values.
Result<void> write_block_operation(VmState& state, const std::vector<ClipboardCell>& block, const CellRect& dest,
                                   bool transpose, bool single_cell_source, bool values_only, PasteOperation operation) {
  auto cells = active_sheet_cells_mut(state);
  if (!cells) return fail(std::move(cells.error()));
  if (*cells == nullptr) return {};
  SheetCells& sheet = **cells;
  constexpr char kFormulaRefused[] =
      "Range.PasteSpecial: an Operation with formulas (combining a formula with a number) is not supported; "
      "paste with Paste:=xlPasteValues, or into cells holding values";
  if (!values_only) {
    for (const ClipboardCell& cell : block) {
      if (cell.formula != 0) return fail(kFormulaRefused);
    }
  }
  bool target_formula = false;
  sheet.for_each_in_rect(dest, [&](uint32_t, uint32_t, const Value&, const std::string_view* formula) {
    target_formula = target_formula || formula != nullptr;
  });
  if (target_formula) return fail(kFormulaRefused);
  // The copied cells by their place in the rectangle; a place with no cell was copied blank.
  FlatMap<uint64_t, const Value*> copied;
  if (!single_cell_source) {
    for (const ClipboardCell& cell : block) {
      const uint64_t dr = transpose ? cell.col_offset : cell.row_offset;
      const uint64_t dc = transpose ? cell.row_offset : cell.col_offset;
      copied.insert_or_assign((dr << 32) | dc, &cell.value);
    }
  }
  static const Value kBlank = Value::empty();
  const Value* single = single_cell_source && !block.empty() ? &block.front().value : &kBlank;
  for (uint64_t r = dest.first_row; r <= dest.last_row; ++r) {
    if (work_must_stop(rect_cols(dest) * kWorkUnitsPerCell)) return fail(work_stop_message());
    for (uint64_t c = dest.first_col; c <= dest.last_col; ++c) {
      const Value* source = single;
      if (!single_cell_source) {
        auto it = copied.find(((r - dest.first_row) << 32) | (c - dest.first_col));
        source = it == copied.end() ? &kBlank : it->second;
      }
      const auto row = static_cast<uint32_t>(r);
      const auto col = static_cast<uint32_t>(c);
      Value result = paste_operation_value(sheet.value_at(row, col), *source, operation);
      if (result.is_empty()) {
        sheet.erase(row, col);
      } else {
        sheet.set_value(row, col, std::move(result));
      }
    }
  }
  return note_paste(state, dest);
}

// Writes the snapshot of one area into the rectangle of the active sheet (the rectangle has the
// area's shape, transposed when asked; a single-cell snapshot fills it whole). What was there is
// replaced, absent source cells leave the destination cell empty. The budget is checked first.
// `source` is the copied area, whose cells the formulas' references are measured from, and
// `packing` how the block's offsets map onto its lines.
// The cell budget of a paste of copied cells (not one cell filling its destination): the cells the
// destination holds go and the copied cells come, so a copy of whole lines costs the cells it
// makes, never the lines' length.
Result<void> check_block_paste_budget(const VmState& state, const std::vector<ClipboardCell>& block,
                                      const CellRect& dest) {
  const auto& max = state.budgets.max_cells;
  if (!max) return {};
  uint64_t stored_inside = 0;
  if (auto it = state.workbook.sheets.find(state.workbook.active_sheet); it != state.workbook.sheets.end()) {
    it->second.for_each_in_rect(dest, [&](uint32_t, uint32_t, const Value&, const std::string_view*) {
      ++stored_inside;
    });
  }
  const uint64_t placed = static_cast<uint64_t>(std::count_if(
      block.begin(), block.end(), [](const ClipboardCell& c) { return !c.value.is_empty() || c.formula != 0; }));
  if (placed <= stored_inside) return {};
  const uint64_t total = total_stored_cells(state.workbook) + (placed - stored_inside);
  if (total > *max) return fail(msg_cell_budget(total, *max));
  return {};
}

Result<void> write_block(VmState& state, const std::vector<ClipboardCell>& block,
                         const std::vector<std::string>& formulas, const CellRect& source,
                         const Clipboard::PackedLines& packing, const CellRect& dest, bool transpose,
                         bool single_cell_source, bool values_only, PasteOperation operation) {
  if (single_cell_source || operation != PasteOperation::None) {
    if (auto r = check_rect_cell_budget(state, state.workbook.active_sheet, dest); !r) return r;
  } else if (auto r = check_block_paste_budget(state, block, dest); !r) {
    return r;
  }
  if (operation != PasteOperation::None) {
    return write_block_operation(state, block, dest, transpose, single_cell_source, values_only, operation);
  }
  // The paste writes the spills it reaches as any write does: a spill anchored in the destination
  // goes, one whose cells receive a value or formula is blocked.
  if (sheet_has_spill_records(state, state.workbook.active_sheet)) {
    const bool values = std::any_of(block.begin(), block.end(), [](const ClipboardCell& c) {
      return !c.value.is_empty() || c.formula != 0;
    });
    std::vector<CellAddress> cleared;
    std::vector<CellAddress> blocked;
    const auto in_dest = [&](uint32_t r, uint32_t c) {
      return r >= dest.first_row && r <= dest.last_row && c >= dest.first_col && c <= dest.last_col;
    };
    if (auto r = settle_spills_of_write(state, state.workbook.active_sheet, dest, in_dest, values, cleared, blocked); !r) {
      return r;
    }
  }
  auto cells = active_sheet_cells_mut(state);
  if (!cells) return fail(std::move(cells.error()));
  if (*cells == nullptr) return {};
  SheetCells& sheet = **cells;
  try {
    std::vector<std::pair<uint32_t, uint32_t>> stored;
    sheet.for_each_in_rect(dest, [&](uint32_t r, uint32_t c, const Value&, const std::string_view*) {
      stored.emplace_back(r, c);
    });
    // The work is charged to the work meter a row or a few thousand cells at a time; a stop fails
    // the paste, whose caller puts the destination back.
    constexpr size_t kPasteChunk = 4096;
    for (size_t i = 0; i < stored.size(); ++i) {
      if (i % kPasteChunk == 0 && work_must_stop(std::min(stored.size() - i, kPasteChunk) * kWorkUnitsPerCell)) {
        return fail(work_stop_message());
      }
      sheet.erase(stored[i].first, stored[i].second);
    }
    if (single_cell_source) {
      if (!block.empty() && (!block.front().value.is_empty() || block.front().formula != 0)) {
        for (uint64_t r = dest.first_row; r <= dest.last_row; ++r) {
          if (work_must_stop(rect_cols(dest) * kWorkUnitsPerCell)) return fail(work_stop_message());
          for (uint64_t c = dest.first_col; c <= dest.last_col; ++c) {
            store_pasted_cell(sheet, block.front(), formulas, source_line(packing.rows, source.first_row, 0),
                              source_line(packing.cols, source.first_col, 0), static_cast<uint32_t>(r),
                              static_cast<uint32_t>(c), values_only);
          }
        }
      }
    } else {
      for (size_t i = 0; i < block.size(); ++i) {
        if (i % kPasteChunk == 0 && work_must_stop(std::min(block.size() - i, kPasteChunk) * kWorkUnitsPerCell)) {
          return fail(work_stop_message());
        }
        const ClipboardCell& cell = block[i];
        if (cell.value.is_empty() && cell.formula == 0) continue;
        const uint32_t dr = transpose ? cell.col_offset : cell.row_offset;
        const uint32_t dc = transpose ? cell.row_offset : cell.col_offset;
        store_pasted_cell(sheet, cell, formulas, source_line(packing.rows, source.first_row, cell.row_offset),
                          source_line(packing.cols, source.first_col, cell.col_offset), dest.first_row + dr,
                          dest.first_col + dc, values_only);
      }
    }
  } catch (const std::bad_alloc&) {
    return fail(kMsgOutOfMemory);
  }
  return note_paste(state, dest);
}

// The runs of lines a copy took along one axis: its packed runs, or the bounds' lines as one run.
std::vector<Clipboard::LineRun> taken_runs(const std::vector<Clipboard::LineRun>& runs, uint32_t first, uint64_t count) {
  if (!runs.empty()) return runs;
  return {Clipboard::LineRun{0, first, static_cast<uint32_t>(count)}};
}

bool brings_number_formats(PasteContent content) {
  return content == PasteContent::FormulasAndNumberFormats || content == PasteContent::ValuesAndNumberFormats;
}

// The formats of one copied area onto the rectangle its cells were pasted into, as the paste
// brings them (all of the style, or the number formats alone): one copied cell formats the whole
// rectangle; a block formats it cell for cell, transposed when the paste is, each run of lines the
// copy took (the rows a filter left, the areas of a selection packed together) landing where its
// cells landed.
Result<void> paste_area_formats(VmState& state, const Clipboard& clip, size_t area, const CellRect& dest,
                                bool transpose, bool single_cell_source, PasteContent content = PasteContent::All) {
  const auto copy = brings_number_formats(content) ? &copy_block_number_formats : &copy_block_styles;
  const CellRect& source = clip.areas[area];
  const SheetKey& dest_sheet = state.workbook.active_sheet;
  if (single_cell_source) {
    const CellRect first{source.first_row, source.first_col, source.first_row, source.first_col};
    return copy(state.workbook, clip.sheet_key, first, dest_sheet, dest, false);
  }
  const Clipboard::PackedLines& packing = clip.area_packing[area];
  if (packing.rows.empty() && packing.cols.empty()) {
    return copy(state.workbook, clip.sheet_key, source, dest_sheet, dest, transpose);
  }
  for (const Clipboard::LineRun& rows : taken_runs(packing.rows, source.first_row, rect_rows(source))) {
    for (const Clipboard::LineRun& cols : taken_runs(packing.cols, source.first_col, rect_cols(source))) {
      const CellRect from{rows.first, cols.first, rows.first + rows.count - 1, cols.first + cols.count - 1};
      const uint32_t down = transpose ? cols.packed : rows.packed;
      const uint32_t across = transpose ? rows.packed : cols.packed;
      const uint32_t height = transpose ? cols.count : rows.count;
      const uint32_t width = transpose ? rows.count : cols.count;
      const CellRect to{dest.first_row + down, dest.first_col + across, dest.first_row + down + height - 1,
                        dest.first_col + across + width - 1};
      VP_TRY(copy(state.workbook, clip.sheet_key, from, dest_sheet, to, transpose));
    }
  }
  return {};
}

// The source line of each destination line of a band `dest_count` lines long, the copied lines
// repeated over it.
std::vector<uint32_t> source_lines_of(const std::vector<Clipboard::LineRun>& runs, uint32_t first,
                                      uint64_t bounds_count, uint64_t dest_count) {
  const uint64_t copied = packed_count(runs, bounds_count);
  std::vector<uint32_t> lines;
  lines.reserve(static_cast<size_t>(dest_count));
  for (uint64_t i = 0; i < dest_count; ++i) {
    lines.push_back(static_cast<uint32_t>(source_line(runs, first, static_cast<uint32_t>(i % copied))));
  }
  return lines;
}

bool spans_all_rows(const CellRect& r) { return r.first_row == 1 && r.last_row == kMaxSheetRows; }
bool spans_all_cols(const CellRect& r) { return r.first_col == 1 && r.last_col == kMaxSheetCols; }

// Whole columns pasted whole, or their formats, take their source columns' widths, and whole rows
// their source rows' heights, as Excel carries them with the lines.
void paste_line_sizes(VmState& state, const Clipboard& clip, std::string_view dest_sheet, const CellRect& dest) {
  const CellRect& source = clip.areas.front();
  const Clipboard::PackedLines& packing = clip.area_packing.front();
  if (spans_all_rows(source) && spans_all_rows(dest)) {
    const std::vector<uint32_t> cols = source_lines_of(packing.cols, source.first_col, rect_cols(source), rect_cols(dest));
    copy_column_widths(state.workbook, clip.sheet_key, cols, dest_sheet, dest.first_col);
  }
  if (spans_all_cols(source) && spans_all_cols(dest)) {
    // Only the rows with a height are looked at, so a band of a million rows costs what it holds.
    const uint64_t copied = packed_count(packing.rows, rect_rows(source));
    std::vector<LineCopy> heights;
    for (const uint32_t row : rows_with_heights(state.workbook, clip.sheet_key, source.first_row, source.last_row)) {
      const auto offset = packed_offset(packing.rows, source.first_row, row);
      if (!offset) continue;
      for (uint64_t at = dest.first_row + *offset; at <= dest.last_row; at += copied) {
        heights.push_back(LineCopy{static_cast<uint32_t>(at), row});
      }
    }
    copy_row_heights(state.workbook, clip.sheet_key, dest_sheet, dest.first_row, dest.last_row, heights);
  }
}

Result<void> paste_multi_area(VmState& state, const Clipboard& clip, std::string_view destination,
                              const std::optional<std::vector<CellRect>>& parsed, bool transpose, PasteContent content,
                              PasteOperation operation) {
  const bool values_only = content == PasteContent::Values || content == PasteContent::ValuesAndNumberFormats;
  const size_t s = clip.areas.size();
  if (!parsed) return fail(msg_paste_invalid_range(destination));
  std::vector<CellRect> dest;
  for (const CellRect& r : *parsed) dest.push_back(corners_ordered(r));
  const size_t d = dest.size();
  if (s >= 2 && d == s && !transpose) {
    bool same = true;
    for (size_t k = 0; k < s && same; ++k) {
      same = packed_count(clip.area_packing[k].rows, rect_rows(clip.areas[k])) == rect_rows(dest[k]) &&
             packed_count(clip.area_packing[k].cols, rect_cols(clip.areas[k])) == rect_cols(dest[k]);
    }
    if (same) {
      // The areas' additions are summed and checked together before any area is written, so a
      // paste refused for the budget changes nothing.
      uint64_t added = 0;
      for (size_t k = 0; k < s; ++k) {
        added += count_rect_write(state, state.workbook.active_sheet, dest[k]).added;
        if (auto r = check_rect_cell_budget(state, state.workbook.active_sheet, dest[k]); !r) return r;
      }
      if (const auto& max = state.budgets.max_cells; max && added > 0) {
        const uint64_t total = total_stored_cells(state.workbook) + added;
        if (total > *max) return fail(msg_cell_budget(total, *max));
      }
      // All the areas or none: a later area that runs out of memory takes the earlier ones back.
      EditRollback rollback(state, state.workbook.active_sheet, kKeepSheetCells);
      for (size_t k = 0; k < s; ++k) {
        if (auto r = write_block(state, clip.area_cells[k], clip.area_formulas[k], clip.areas[k], clip.area_packing[k],
                                 dest[k], false, false, values_only, operation);
            !r) {
          return r;
        }
        if (content == PasteContent::All || brings_number_formats(content)) {
          VP_TRY(paste_area_formats(state, clip, k, dest[k], false, false, content));
        }
      }
      rollback.commit();
      return {};
    }
  }
  PasteAreas areas{clip.areas, dest};
  if (s == 1) {
    record_failure_details(state, MultiAreaPasteUnsupported{std::move(areas)});
    return fail(kMsgPasteMultiAreaUnsupported);
  }
  if (d == 1) {
    record_failure_details(state, MultiAreaToSingleAreaPaste{std::move(areas)});
    return fail(msg_paste_areas_to_single(s));
  }
  if (d != s) {
    record_failure_details(state, MultiAreaCountMismatch{std::move(areas)});
    return fail(msg_paste_area_count(s, d));
  }
  for (size_t k = 0; k < s; ++k) {
    const CellRect& a = clip.areas[k];
    const CellRect& b = dest[k];
    const uint64_t rows = packed_count(clip.area_packing[k].rows, rect_rows(a));
    const uint64_t cols = packed_count(clip.area_packing[k].cols, rect_cols(a));
    if (rows != rect_rows(b) || cols != rect_cols(b)) {
      record_failure_details(state, MultiAreaShapeMismatch{k + 1, a, b});
      return fail(msg_paste_area_shape(k + 1, rows, cols, rect_rows(b), rect_cols(b)));
    }
  }
  record_failure_details(state, MultiAreaPasteUnsupported{std::move(areas)});
  return fail(kMsgPasteMultiAreaUnsupported);
}

// One stable counting pass: the cells moved from `from` into `to` in the order of their offset.
template <class Offset>
void counting_pass(std::vector<ClipboardCell>& from, std::vector<ClipboardCell>& to, uint64_t buckets, Offset offset) {
  std::vector<size_t> next(static_cast<size_t>(buckets) + 1, 0);
  for (const ClipboardCell& c : from) ++next[offset(c) + 1];
  for (size_t b = 1; b < next.size(); ++b) next[b] += next[b - 1];
  for (ClipboardCell& c : from) to[next[offset(c)]++] = std::move(c);
}

// Orders an area's cells by row, then column. The cells come block by block; two counting passes
// (columns, then rows) order them in time linear in the cells when the area has no more rows and
// columns than cells, which keeps the memory in proportion to the cells too; a sparse area larger
// than that is sorted by comparison.
void sort_by_position(std::vector<ClipboardCell>& cells, uint64_t rows, uint64_t cols) {
  if (cells.size() < 2) return;
  if (rows > cells.size() || cols > cells.size()) {
    std::sort(cells.begin(), cells.end(), [](const ClipboardCell& a, const ClipboardCell& b) {
      return a.row_offset != b.row_offset ? a.row_offset < b.row_offset : a.col_offset < b.col_offset;
    });
    return;
  }
  std::vector<ClipboardCell> scratch(cells.size());
  counting_pass(cells, scratch, cols, [](const ClipboardCell& c) { return c.col_offset; });
  counting_pass(scratch, cells, rows, [](const ClipboardCell& c) { return c.row_offset; });
}

// An area to copy: its bounds and the runs (first, last) of rows and of columns taken from them.
struct CopiedArea {
  CellRect bounds;
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  std::vector<std::pair<uint32_t, uint32_t>> cols;
};

CopiedArea whole_area(const CellRect& area) {
  return CopiedArea{area, {{area.first_row, area.last_row}}, {{area.first_col, area.last_col}}};
}

// The distinct bands of lines of the areas, sorted; none when two of them overlap.
std::optional<std::vector<std::pair<uint32_t, uint32_t>>> distinct_bands(std::vector<std::pair<uint32_t, uint32_t>> bands) {
  std::sort(bands.begin(), bands.end());
  bands.erase(std::unique(bands.begin(), bands.end()), bands.end());
  for (size_t i = 1; i < bands.size(); ++i) {
    if (bands[i].first <= bands[i - 1].second) return std::nullopt;
  }
  return bands;
}

// Areas that line up, each band of rows crossing each band of columns once, as one block whose
// gaps are left out; nothing when they do not.
std::optional<CopiedArea> lined_up_block(const std::vector<CellRect>& written) {
  std::vector<CellRect> areas;
  std::vector<std::pair<uint32_t, uint32_t>> row_bands;
  std::vector<std::pair<uint32_t, uint32_t>> col_bands;
  for (const CellRect& w : written) {
    areas.push_back(corners_ordered(w));
    row_bands.emplace_back(areas.back().first_row, areas.back().last_row);
    col_bands.emplace_back(areas.back().first_col, areas.back().last_col);
  }
  auto rows = distinct_bands(std::move(row_bands));
  auto cols = distinct_bands(std::move(col_bands));
  if (!rows || !cols || rows->size() * cols->size() != areas.size()) return std::nullopt;
  auto key = [](const CellRect& r) { return std::tuple(r.first_row, r.first_col, r.last_row, r.last_col); };
  std::sort(areas.begin(), areas.end(), [&](const CellRect& a, const CellRect& b) { return key(a) < key(b); });
  if (std::adjacent_find(areas.begin(), areas.end(), [&](const CellRect& a, const CellRect& b) {
        return key(a) == key(b);
      }) != areas.end()) {
    return std::nullopt;
  }
  const CellRect bounds{rows->front().first, cols->front().first, rows->back().second, cols->back().second};
  return CopiedArea{bounds, std::move(*rows), std::move(*cols)};
}

// The runs taken as packed runs; none when they are the bounds' lines, every one.
std::vector<Clipboard::LineRun> packed_runs(const std::vector<std::pair<uint32_t, uint32_t>>& taken, uint32_t first,
                                            uint32_t last) {
  std::vector<Clipboard::LineRun> out;
  if (taken.size() == 1 && taken.front().first == first && taken.front().second == last) return out;
  uint32_t packed = 0;
  for (const auto& [a, b] : taken) {
    out.push_back(Clipboard::LineRun{packed, a, b - a + 1});
    packed += b - a + 1;
  }
  return out;
}

}  // namespace

Result<void> range_copy_to_clipboard(VmState& state, std::string_view sheet_key, const std::vector<CellRect>& areas,
                                     std::string source_text, bool pack_areas) {
  std::vector<CopiedArea> taken;
  if (pack_areas && areas.size() >= 2) {
    auto block = lined_up_block(areas);
    if (!block) return fail(kMsgCopyAreasApart);
    taken.push_back(std::move(*block));
  } else {
    for (const CellRect& written : areas) taken.push_back(whole_area(corners_ordered(written)));
  }
  const auto filtered = filtered_out_rows(state, sheet_key);
  if (!filtered.empty()) {
    for (CopiedArea& area : taken) {
      std::vector<std::pair<uint32_t, uint32_t>> rows;
      for (const auto& [first, last] : area.rows) {
        for (const auto& run : visible_runs(first, last, filtered)) rows.push_back(run);
      }
      if (rows.empty()) return fail(kMsgCopyAllRowsFiltered);
      area.rows = std::move(rows);
    }
  }
  Clipboard clip;
  clip.address = std::move(source_text);
  clip.sheet_key = std::string(sheet_key);
  const SheetCells* cells = nullptr;
  if (auto it = state.workbook.sheets.find(sheet_key); it != state.workbook.sheets.end()) cells = &it->second;
  for (const CopiedArea& taken_area : taken) {
    const CellRect& area = taken_area.bounds;
    Clipboard::PackedLines packing{packed_runs(taken_area.rows, area.first_row, area.last_row),
                                   packed_runs(taken_area.cols, area.first_col, area.last_col)};
    const uint64_t rows = packed_count(packing.rows, rect_rows(area));
    const uint64_t cols = packed_count(packing.cols, rect_cols(area));
    clip.areas.push_back(area);
    std::vector<ClipboardCell> block;
    std::vector<std::string> formulas;
    if (cells != nullptr) {
      // The cells taken are charged to the work meter a few thousand at a time; once the work must
      // stop the rest of the walk takes nothing.
      constexpr uint64_t kCopyChunk = 4096;
      uint64_t visited = 0;
      bool stopped = false;
      // Room for every cell the area can hold, made once: growing by doubling copies the cells taken
      // so far at each step, millions of them in one stretch that polls nothing.
      block.reserve(static_cast<size_t>(std::min<uint64_t>(rows * cols, cells->size())));
      cells->for_each_in_rect(area, [&](uint32_t r, uint32_t c, const Value& v, const std::string_view* formula) {
        if (stopped || (++visited % kCopyChunk == 0 && (stopped = work_must_stop(kCopyChunk * kWorkUnitsPerCell)))) {
          return;
        }
        if (v.is_empty() && formula == nullptr) return;
        const auto row = packed_offset(packing.rows, area.first_row, r);
        const auto col = packed_offset(packing.cols, area.first_col, c);
        if (!row || !col) return;
        uint32_t formula_number = 0;
        if (formula != nullptr) {
          formulas.emplace_back(*formula);
          formula_number = static_cast<uint32_t>(formulas.size());
        }
        block.push_back(ClipboardCell{*row, *col, v, formula_number});
      });
      if (stopped) return fail(work_stop_message());
      // Their ordering is charged too, before it is done.
      if (work_must_stop(block.size() * kWorkUnitsPerCell)) return fail(work_stop_message());
      sort_by_position(block, rows, cols);
    }
    clip.area_cells.push_back(std::move(block));
    clip.area_formulas.push_back(std::move(formulas));
    clip.area_packing.push_back(std::move(packing));
  }
  clip.copy_span = state.run.current_span;
  if (!clip.areas.empty()) {
    clip.source_rows = static_cast<uint32_t>(packed_count(clip.area_packing.front().rows, rect_rows(clip.areas.front())));
    clip.source_cols = static_cast<uint32_t>(packed_count(clip.area_packing.front().cols, rect_cols(clip.areas.front())));
  }
  state.run.clipboard = std::make_shared<const Clipboard>(std::move(clip));
  return {};
}

Result<void> range_paste(VmState& state, std::string_view destination, bool transpose, PasteContent content,
                         PasteOperation operation) {
  const bool values_only = content == PasteContent::Values || content == PasteContent::ValuesAndNumberFormats;
  const std::string active = state.workbook.active_sheet;
  if (auto ok = check_sheet_not_protected(state, active, sheet_display_name(state.workbook, active)); !ok) {
    return fail(std::move(ok.error()));
  }
  if (!state.run.clipboard) {
    record_failure_details(state, PasteWithoutCopy{std::string(destination)});
    return fail(kMsgPasteEmptyClipboard);
  }
  // The record as it is now, held for the whole paste: code the paste runs may copy again.
  const std::shared_ptr<const Clipboard> held = state.run.clipboard;
  const Clipboard& clip = *held;
  const auto parsed = parse_range_areas(state, destination);
  const size_t dest_areas = parsed ? parsed->size() : 0;
  if (clip.areas.size() >= 2 || dest_areas >= 2) {
    return paste_multi_area(state, clip, destination, parsed, transpose, content, operation);
  }

  const uint64_t src_rows = transpose ? clip.source_cols : clip.source_rows;
  const uint64_t src_cols = transpose ? clip.source_rows : clip.source_cols;
  const bool single_cell = clip.source_rows == 1 && clip.source_cols == 1;

  CellRect dest;
  if (destination.find(':') != std::string_view::npos) {
    const auto rect = resolve_address_or_name(state, destination);
    if (!rect) return fail(msg_paste_invalid_range(destination));
    dest = corners_ordered(*rect);
    if (!single_cell && (rect_rows(dest) != src_rows || rect_cols(dest) != src_cols)) {
      record_failure_details(state, PasteShapeMismatch{clip.address, std::string(destination), clip.source_rows,
                                                       clip.source_cols, rect_rows(dest), rect_cols(dest),
                                                       dest.first_row, dest.first_col, transpose, clip.copy_span});
      return fail(msg_paste_shape(src_rows, src_cols, rect_rows(dest), rect_cols(dest)));
    }
  } else {
    const auto at = parse_marked_a1(destination);
    if (!at) return fail(msg_paste_invalid_address(destination));
    const uint64_t last_row = uint64_t{at->row} + src_rows - 1;
    const uint64_t last_col = uint64_t{at->col} + src_cols - 1;
    // A block that would run past the grid names no destination on the sheet.
    if (last_row > kMaxSheetRows || last_col > kMaxSheetCols) return fail(msg_paste_invalid_address(destination));
    dest = CellRect{at->row, at->col, static_cast<uint32_t>(last_row), static_cast<uint32_t>(last_col)};
  }

  const std::vector<CellRect> merges = sheet_merged_ranges(state.workbook, active);
  const std::string active_display = sheet_display_name(state.workbook, active);
  for (const CellRect& m : merges) {
    const bool holds_top_left = m.first_row <= dest.first_row && dest.first_row <= m.last_row &&
                                m.first_col <= dest.first_col && dest.first_col <= m.last_col;
    if (holds_top_left && (m.first_row != dest.first_row || m.first_col != dest.first_col)) {
      record_failure_details(state, PasteIntoNonAnchorMergedCell{std::string(destination), active_display, m,
                                                                 clip.copy_span});
      return fail(kMsgPasteNonAnchorMerged);
    }
  }
  if (!dest.is_single_cell()) {
    std::vector<CellRect> cut;
    for (const CellRect& m : merges) {
      if (rects_share_a_cell(m, dest) && !contains(dest, m)) cut.push_back(m);
    }
    if (!cut.empty()) {
      record_failure_details(state, PastePartialMergedRange{std::string(destination), active_display, std::move(cut),
                                                            clip.copy_span});
      return fail(kMsgPastePartialMerged);
    }
  }
  if (!single_cell) {
    if (const auto source = resolve_address_or_name(state, clip.address)) {
      const CellRect src = corners_ordered(*source);
      const auto source_layout = merge_layout(sheet_merged_ranges(state.workbook, clip.sheet_key), src, false);
      const auto dest_layout = merge_layout(merges, dest, transpose);
      if (source_layout != dest_layout) {
        std::vector<CellRect> inside;
        for (const CellRect& m : merges) {
          if (contains(dest, m)) inside.push_back(m);
        }
        record_failure_details(state, PasteMergeLayoutMismatch{clip.address, clip.sheet_key, std::string(destination),
                                                               active_display, std::move(inside), clip.copy_span});
        return fail(kMsgPasteMergeLayout);
      }
    }
  }
  if (brings_number_formats(content) && whole_lines_of(dest) != WholeLines::None) {
    return fail("Range.PasteSpecial: the values or formulas with number formats of whole columns or rows are not "
                "supported");
  }
  static const std::vector<ClipboardCell> kNoCells;
  // The destination's cells are erased before the new ones are stored: a paste that runs out of
  // memory between the two puts the erased cells back.
  EditRollback rollback(state, active, kKeepSheetCells);
  static const std::vector<std::string> kNoFormulas;
  static const Clipboard::PackedLines kNoPacking;
  Result<void> written = write_block(state, clip.area_cells.empty() ? kNoCells : clip.area_cells.front(),
                                     clip.area_formulas.empty() ? kNoFormulas : clip.area_formulas.front(),
                                     clip.areas.empty() ? dest : clip.areas.front(),
                                     clip.area_packing.empty() ? kNoPacking : clip.area_packing.front(), dest,
                                     transpose, single_cell, values_only, operation);
  // A paste of everything brings the formats, with an Operation too (it combines the values only):
  // whole rows or columns pasted whole their lines' records, their cells' styles and their sizes,
  // a block its cells' styles.
  if (written && content == PasteContent::All && !clip.areas.empty()) {
    if (!transpose && whole_lines_of(clip.areas.front()) != WholeLines::None && whole_lines_of(dest) != WholeLines::None) {
      written = copy_block_styles(state.workbook, clip.sheet_key, clip.areas.front(), active, dest);
      if (written) paste_line_sizes(state, clip, active, dest);
    } else {
      written = paste_area_formats(state, clip, 0, dest, transpose, single_cell);
    }
  } else if (written && brings_number_formats(content) && !clip.areas.empty()) {
    written = paste_area_formats(state, clip, 0, dest, transpose, single_cell, content);
  }
  return rollback.settle(std::move(written));
}

Result<void> range_paste_on_sheet(VmState& state, std::string_view sheet_key, std::string_view destination,
                                  bool transpose, PasteContent content, PasteOperation operation) {
  if (sheet_key == state.workbook.active_sheet) {
    return range_paste(state, destination, transpose, content, operation);
  }
  const SheetKey previous = state.workbook.active_sheet;
  const auto restore = [&] {
    state.workbook.active_sheet = previous;
    state.flags.occupancy_index_stale = true;
  };
  Result<void> pasted;
  try {
    state.workbook.active_sheet = SheetKey(sheet_key);
    state.flags.occupancy_index_stale = true;
    pasted = range_paste(state, destination, transpose, content, operation);
  } catch (...) {
    // Memory running out too leaves the previous sheet active.
    restore();
    throw;
  }
  restore();
  return pasted;
}

namespace {

// The clipboard a paste of one kind reads, which must hold one copied area.
Result<std::shared_ptr<const Clipboard>> one_area_clipboard(VmState& state, std::string_view destination,
                                                           std::string_view kind) {
  if (!state.run.clipboard) {
    record_failure_details(state, PasteWithoutCopy{std::string(destination)});
    return fail(kMsgPasteEmptyClipboard);
  }
  if (state.run.clipboard->areas.size() != 1) {
    return fail(fmt::format("Range.PasteSpecial: Paste:={} of several copied areas is not supported", kind));
  }
  return state.run.clipboard;
}

}  // namespace

Result<void> range_paste_formats(VmState& state, std::string_view sheet_key, const CellRect& target,
                                 std::string_view destination) {
  auto taken = one_area_clipboard(state, destination, "xlPasteFormats");
  if (!taken) return fail(std::move(taken.error()));
  // Held for the whole paste: code the paste runs may copy again.
  const std::shared_ptr<const Clipboard> held = std::move(*taken);
  const Clipboard& clip = *held;
  if (!clip.area_packing.front().rows.empty() || !clip.area_packing.front().cols.empty()) {
    return fail("Range.PasteSpecial: Paste:=xlPasteFormats of a copy that left out rows a filter hides is not supported");
  }
  const CellRect& source = clip.areas.front();
  const uint64_t rows = rect_rows(source);
  const uint64_t cols = rect_cols(source);
  CellRect dest = corners_ordered(target);
  if (dest.is_single_cell()) {
    // One cell names the top-left corner of a block of the copy's shape.
    const uint64_t last_row = uint64_t{dest.first_row} + rows - 1;
    const uint64_t last_col = uint64_t{dest.first_col} + cols - 1;
    if (last_row > kMaxSheetRows || last_col > kMaxSheetCols) return fail(msg_paste_invalid_address(destination));
    dest.last_row = static_cast<uint32_t>(last_row);
    dest.last_col = static_cast<uint32_t>(last_col);
  }
  // A destination that holds the copy a whole number of times each way takes it repeated, as Excel
  // pastes it; any other is refused as a paste of values is.
  if (rect_rows(dest) % rows != 0 || rect_cols(dest) % cols != 0) {
    record_failure_details(state, PasteShapeMismatch{clip.address, std::string(destination), rows, cols,
                                                     rect_rows(dest), rect_cols(dest), dest.first_row, dest.first_col,
                                                     false, clip.copy_span});
    return fail(msg_paste_shape(rows, cols, rect_rows(dest), rect_cols(dest)));
  }
  const WholeLines lines = whole_lines_of(dest);
  if (lines != WholeLines::None && !source.is_single_cell() && whole_lines_of(source) != lines) {
    return fail("Range.PasteSpecial: Paste:=xlPasteFormats of a block of cells onto whole columns or rows is not "
                "supported");
  }
  // The formats as they show at the paste: a later edit of the source leaves the pasted cells as
  // they are, as in Excel (a style copy recorded by source would follow the source's later edits).
  VP_TRY(copy_block_styles(state.workbook, clip.sheet_key, source, sheet_key, dest));
  if (lines != WholeLines::None && whole_lines_of(source) == lines) paste_line_sizes(state, clip, sheet_key, dest);
  return {};
}

Result<void> range_paste_column_widths(VmState& state, std::string_view sheet_key, const CellRect& target,
                                       std::string_view destination) {
  auto taken = one_area_clipboard(state, destination, "xlPasteColumnWidths");
  if (!taken) return fail(std::move(taken.error()));
  // Held for the whole paste: code the paste runs may copy again.
  const std::shared_ptr<const Clipboard> held = std::move(*taken);
  const Clipboard& clip = *held;
  const CellRect& source = clip.areas.front();
  const std::vector<Clipboard::LineRun>& runs = clip.area_packing.front().cols;
  const uint64_t cols = packed_count(runs, rect_cols(source));
  const CellRect dest = corners_ordered(target);
  uint64_t width = rect_cols(dest);
  if (width == 1) {
    width = cols;
    if (uint64_t{dest.first_col} + width - 1 > kMaxSheetCols) return fail(msg_paste_invalid_address(destination));
  } else if (width % cols != 0) {
    record_failure_details(state, PasteShapeMismatch{clip.address, std::string(destination), clip.source_rows, cols,
                                                     rect_rows(dest), width, dest.first_row, dest.first_col, false,
                                                     clip.copy_span});
    return fail(msg_paste_shape(clip.source_rows, cols, rect_rows(dest), width));
  }
  const std::vector<uint32_t> lines = source_lines_of(runs, source.first_col, rect_cols(source), width);
  copy_column_widths(state.workbook, clip.sheet_key, lines, sheet_key, dest.first_col);
  return {};
}

}  // namespace vorpane
