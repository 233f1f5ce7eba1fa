#include "workbook/cell_styles.h"

#include "types/number_format.h"
#include "types/text_quote.h"
#include "workbook/cell_grid.h"
#include "workbook/grid_limits.h"
#include "workbook/line_styles.h"
#include "workbook/sheet_records.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

template <class T>
void take_if_set(std::optional<T>& field, const std::optional<T>& given) {
  if (given) field = given;
}

void merge_side(std::optional<BorderSide>& side, const std::optional<BorderSide>& given) {
  if (given) side = given;  // replaced whole: a side given with a colour only loses its line style
}

// The grid and size checks shared by every rectangle recorded cell by cell.
Result<void> check_recorded_rect(const CellRect& rect) {
  if (!rect_within_grid(rect)) return fail(msg_range_exceeds_grid(rect.last_row, rect.last_col));
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return {};
  const uint64_t cells = (uint64_t{rect.last_row} - rect.first_row + 1) * (uint64_t{rect.last_col} - rect.first_col + 1);
  if (cells > kMaxFormattedCells) return fail(msg_too_many_formatted_cells(rect, cells));
  return {};
}

template <class F>
void for_each_cell(const CellRect& rect, F&& f) {
  for (uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
    for (uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
      f(cell_grid::cell_key(static_cast<uint32_t>(row), static_cast<uint32_t>(col)));
    }
  }
}

uint64_t cell_count(const CellRect& rect) {
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return 0;
  return (uint64_t{rect.last_row} - rect.first_row + 1) * (uint64_t{rect.last_col} - rect.first_col + 1);
}

}  // namespace

std::string msg_too_many_formatted_cells(const CellRect& rect, uint64_t cells) {
  return fmt::format("range {} covers {} cells; at most {} cells can be formatted in one call", range_a1_text(rect),
                     cells, kMaxFormattedCells);
}

void merge_style_args(StyleOverride& record, const StyleArgs& args) {
  if (args.font) {
    FontStyle& font = record.font ? *record.font : record.font.emplace();
    take_if_set(font.size, args.font->size);
    take_if_set(font.color, args.font->color);
    take_if_set(font.name, args.font->name);
    take_if_set(font.bold, args.font->bold);
    take_if_set(font.italic, args.font->italic);
    take_if_set(font.underline, args.font->underline);
    take_if_set(font.strike, args.font->strike);
  }
  take_if_set(record.fill_color, args.fill_color);
  if (args.border) {
    BorderStyle& border = record.border ? *record.border : record.border.emplace();
    merge_side(border.left, args.border->left);
    merge_side(border.right, args.border->right);
    merge_side(border.top, args.border->top);
    merge_side(border.bottom, args.border->bottom);
    merge_side(border.diagonal, args.border->diagonal);
    take_if_set(border.diagonal_down, args.border->diagonal_down);
    take_if_set(border.diagonal_up, args.border->diagonal_up);
  }
  if (args.alignment) {
    AlignmentStyle& alignment = record.alignment ? *record.alignment : record.alignment.emplace();
    take_if_set(alignment.horizontal, args.alignment->horizontal);
    take_if_set(alignment.vertical, args.alignment->vertical);
    take_if_set(alignment.indent, args.alignment->indent);
    take_if_set(alignment.wrap_text, args.alignment->wrap_text);
    take_if_set(alignment.shrink_to_fit, args.alignment->shrink_to_fit);
    take_if_set(alignment.text_rotation, args.alignment->text_rotation);
  }
  if (args.protection) {
    ProtectionStyle& protection = record.protection ? *record.protection : record.protection.emplace();
    take_if_set(protection.locked, args.protection->locked);
    take_if_set(protection.hidden, args.protection->hidden);
  }
  take_if_set(record.named_style, args.named_style);
  take_if_set(record.number_format, args.number_format);
}

namespace {

// Every cell of the lines that the sheet holds: stored cells and cells with a style or format of
// their own, ascending by key. Found through the stored cells of the rectangle and the cell-keyed
// records, so the cost follows the cells present and not the length of the lines.
std::vector<uint64_t> cells_present_in(const WorkbookState& wb, std::string_view sheet_key, const CellRect& rect) {
  std::vector<uint64_t> keys;
  if (const auto sheet = wb.sheets.find(sheet_key); sheet != wb.sheets.end()) {
    sheet->second.for_each_in_rect(rect, [&](uint32_t row, uint32_t col, const Value&, const std::string_view*) {
      keys.push_back(cell_grid::cell_key(row, col));
    });
  }
  const auto add_keys_of = [&](const auto& per_sheet) {
    const auto it = per_sheet.find(sheet_key);
    if (it == per_sheet.end()) return;
    for (const auto& entry : it->second) {
      const uint32_t row = cell_grid::cell_key_row(entry.first);
      const uint32_t col = cell_grid::cell_key_col(entry.first);
      if (row >= rect.first_row && row <= rect.last_row && col >= rect.first_col && col <= rect.last_col) {
        keys.push_back(entry.first);
      }
    }
  };
  add_keys_of(wb.cell_style_indexes);
  add_keys_of(wb.resolved_number_formats);
  add_keys_of(wb.cell_style_overrides);
  add_keys_of(wb.style_copies);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The lines of a whole-lines rectangle as an inclusive span, with the map of their default styles.
struct DefaultStyleLines {
  PerSheet<FlatMap<uint32_t, StyleOverride>>* map;
  uint32_t first;
  uint32_t last;
};
DefaultStyleLines default_style_lines(WorkbookState& wb, const CellRect& rect, WholeLines lines) {
  if (lines == WholeLines::Columns) return {&wb.column_default_styles, rect.first_col, rect.last_col};
  return {&wb.row_default_styles, rect.first_row, rect.last_row};
}

// The code stored as the resolved format and the number-format edit of each cell, all or nothing.
template <class Keys>
void store_cell_format_codes(WorkbookState& wb, std::string_view sheet_key, const Keys& keys, size_t count,
                             std::string_view code) {
  SheetEntryRoom resolved_room(wb.resolved_number_formats, sheet_key, count);
  SheetEntryRoom edits_room(wb.number_format_edits, sheet_key, count);
  std::vector<std::string> texts(2 * count, std::string(code));
  CellKeyed<std::string>& resolved = resolved_room.entry();
  CellKeyed<std::string>& edits = edits_room.entry();
  size_t next = 0;
  keys([&](uint64_t key) {
    resolved.insert_or_assign(key, std::move(texts[next++]));
    edits.insert_or_assign(key, std::move(texts[next++]));
  });
  resolved_room.commit();
  edits_room.commit();
}

// Cell records an edit writes, worked out before any change. `prepare` makes room in every map
// they go to, so that `apply`, whose moves cannot fail, leaves the edit all done or not begun.
class PendingCellStyles {
 public:
  std::vector<std::pair<uint64_t, uint32_t>> indexes;
  std::vector<std::pair<uint64_t, StyleOverride>> overrides;
  std::vector<std::pair<uint64_t, std::string>> resolved;  // the code the cell shows
  std::vector<std::pair<uint64_t, std::string>> edits;     // the code the save writes
  // Cells whose override, codes and copy the edit replaces whole: erased before the rest goes in.
  std::vector<uint64_t> replaced;

  // The line style a cell without one of its own starts from: its index and number format.
  void take_seed_records(uint64_t key, const CellStyleSeed& seed, bool codes) {
    if (seed.loaded != 0) indexes.emplace_back(key, seed.loaded);
    if (!codes) return;
    if (seed.edited_code) {
      resolved.emplace_back(key, *seed.edited_code);
      edits.emplace_back(key, *seed.edited_code);
    } else if (seed.loaded_code) {
      resolved.emplace_back(key, *seed.loaded_code);  // the index carries it into the file
    }
  }
  void give_code(uint64_t key, const std::string& code) {
    resolved.emplace_back(key, code);
    edits.emplace_back(key, code);
  }

  void prepare(WorkbookState& wb, std::string_view sheet_key) {
    if (!indexes.empty()) indexes_room_.emplace(wb.cell_style_indexes, sheet_key, indexes.size());
    if (!overrides.empty()) overrides_room_.emplace(wb.cell_style_overrides, sheet_key, overrides.size());
    if (!resolved.empty()) resolved_room_.emplace(wb.resolved_number_formats, sheet_key, resolved.size());
    if (!edits.empty()) edits_room_.emplace(wb.number_format_edits, sheet_key, edits.size());
  }
  void apply(WorkbookState& wb, std::string_view sheet_key) noexcept {
    if (!replaced.empty()) {
      const auto forget = [&](auto& per_sheet) {
        const auto it = per_sheet.find(sheet_key);
        if (it == per_sheet.end()) return;
        for (const uint64_t key : replaced) it->second.erase(key);
      };
      forget(wb.cell_style_overrides);
      forget(wb.resolved_number_formats);
      forget(wb.number_format_edits);
      forget(wb.style_copies);
    }
    move_into(indexes_room_, indexes);
    move_into(overrides_room_, overrides);
    move_into(resolved_room_, resolved);
    move_into(edits_room_, edits);
  }

 private:
  template <class T>
  static void move_into(std::optional<SheetEntryRoom<CellKeyed<T>>>& room, std::vector<std::pair<uint64_t, T>>& items) {
    if (!room) return;
    for (auto& [key, value] : items) room->entry().insert_or_assign(key, std::move(value));
    room->commit();
  }
  std::optional<SheetEntryRoom<CellKeyed<uint32_t>>> indexes_room_;
  std::optional<SheetEntryRoom<CellKeyed<StyleOverride>>> overrides_room_;
  std::optional<SheetEntryRoom<CellKeyed<std::string>>> resolved_room_;
  std::optional<SheetEntryRoom<CellKeyed<std::string>>> edits_room_;
};

// Tells whether a cell has a style of its own, with each sheet map looked up once.
class OwnStyles {
 public:
  OwnStyles(const WorkbookState& wb, std::string_view sheet_key)
      : indexes_(entry_of(wb.cell_style_indexes, sheet_key)),
        formats_(entry_of(wb.resolved_number_formats, sheet_key)),
        overrides_(entry_of(wb.cell_style_overrides, sheet_key)),
        copies_(entry_of(wb.style_copies, sheet_key)) {}
  [[nodiscard]] bool holds(uint64_t key) const {
    return in(indexes_, key) || in(formats_, key) || in(overrides_, key) || in(copies_, key);
  }
  [[nodiscard]] const StyleOverride* override_of(uint64_t key) const {
    if (overrides_ == nullptr) return nullptr;
    const auto it = overrides_->find(key);
    return it == overrides_->end() ? nullptr : &it->second;
  }

 private:
  template <class Inner>
  static const Inner* entry_of(const PerSheet<Inner>& map, std::string_view sheet_key) {
    const auto it = map.find(sheet_key);
    return it == map.end() || it->second.empty() ? nullptr : &it->second;
  }
  template <class Map>
  static bool in(const Map* map, uint64_t key) {
    return map != nullptr && map->contains(key);
  }
  const CellKeyed<uint32_t>* indexes_;
  const CellKeyed<std::string>* formats_;
  const CellKeyed<StyleOverride>* overrides_;
  const CellKeyed<uint64_t>* copies_;
};

bool is_whole_sheet(const CellRect& rect) {
  return rect.first_row == 1 && rect.last_row == kMaxSheetRows && rect.first_col == 1 && rect.last_col == kMaxSheetCols;
}

// The style every column carries when all of them carry the same one (a whole sheet formatted):
// a row formatted then starts from it, and needs no cell where it crosses them.
std::optional<LineStyle> uniform_column_style(const SheetLineStyles& lines) {
  const auto spans = lines.styled_column_spans();
  if (spans.size() != 1 || spans.front() != std::pair<uint32_t, uint32_t>{1, kMaxSheetCols}) return std::nullopt;
  const LineStyle first = lines.column(1);
  for (uint32_t col = 2; col <= kMaxSheetCols; ++col) {
    const LineStyle other = lines.column(col);
    if (other.loaded != first.loaded || (other.edit == nullptr) != (first.edit == nullptr) ||
        (other.edit != nullptr && *other.edit != *first.edit)) {
      return std::nullopt;
    }
  }
  return first;
}

// The cells where the edited lines cross lines of the other direction whose style would hide the
// edit there, added to `keys`. Excel writes them as cells when a column is formatted over a styled
// row (or a row over a styled column), so that the format given last shows there: a cell without a
// style of its own shows its row's. A row already styled hides the columns' styles itself, and a
// whole-sheet edit reaches the styled rows as rows; a row that crosses columns all of one style
// starts from it instead (`uniform`). A copy onto rows replaces their style whole: it needs none.
Result<void> add_crossing_cells(std::vector<uint64_t>& keys, const SheetLineStyles& lines, const CellRect& rect,
                                WholeLines kind, bool copy, std::optional<LineStyle>& uniform) {
  if (lines.empty() || is_whole_sheet(rect)) return {};
  uint64_t count = 0;
  const size_t before = keys.size();
  if (kind == WholeLines::Columns) {
    const std::vector<uint32_t> rows = lines.styled_rows();
    count = uint64_t{rows.size()} * (uint64_t{rect.last_col} - rect.first_col + 1);
    if (count > kMaxFormattedCells) return fail(msg_too_many_formatted_cells(rect, count));
    keys.reserve(keys.size() + count);
    for (const uint32_t row : rows) {
      for (uint32_t col = rect.first_col; col <= rect.last_col; ++col) keys.push_back(cell_grid::cell_key(row, col));
    }
  } else {
    if (copy) return {};
    uniform = uniform_column_style(lines);
    if (uniform) return {};
    const auto spans = lines.styled_column_spans();
    if (spans.empty()) return {};
    std::vector<uint32_t> rows;
    for (uint32_t row = rect.first_row; row <= rect.last_row; ++row) {
      if (!lines.row(row).any()) rows.push_back(row);
    }
    for (const auto& [first, last] : spans) count += uint64_t{last} - first + 1;
    count *= rows.size();
    if (count > kMaxFormattedCells) return fail(msg_too_many_formatted_cells(rect, count));
    keys.reserve(keys.size() + count);
    for (const uint32_t row : rows) {
      for (const auto& [first, last] : spans) {
        for (uint32_t col = first; col <= last; ++col) keys.push_back(cell_grid::cell_key(row, col));
      }
    }
  }
  if (keys.size() == before) return {};
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return {};
}

// A style given to whole lines: the lines' default styles take it, and so does every cell present
// in them (and every cell where they cross a styled line), its number format as the cell's own code
// and the rest as its override. A present cell that had no style of its own first takes its line's,
// as it was made with it. Everything is worked out and room made first; the moves at the end cannot
// fail: all or nothing.
Result<void> apply_line_style(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect, WholeLines lines,
                              const StyleArgs& args) {
  std::vector<uint64_t> present = cells_present_in(wb, sheet_key, rect);
  PendingCellStyles pending;
  const DefaultStyleLines span = default_style_lines(wb, rect, lines);
  std::vector<StyleOverride> line_styles;
  // The styled rows of a whole-sheet edit, which take it too: a row's style shows over the columns'.
  std::vector<std::pair<uint32_t, StyleOverride>> styled_rows;
  // The rows without a style of their own, when every column carries one style they start from.
  std::vector<uint32_t> rows_from_columns;
  std::optional<LineStyle> uniform;
  std::optional<StyleOverride> uniform_edit;
  {
    const SheetLineStyles line_looks(wb, sheet_key);
    if (auto crossings = add_crossing_cells(present, line_looks, rect, lines, false, uniform); !crossings) {
      return crossings;
    }
    if (uniform) {
      if (uniform->edit != nullptr) uniform_edit = *uniform->edit;
      for (uint32_t row = rect.first_row; row <= rect.last_row; ++row) {
        if (!line_looks.row(row).any()) rows_from_columns.push_back(row);
      }
    }
    if (lines == WholeLines::Columns && is_whole_sheet(rect)) {
      for (const uint32_t row : line_looks.styled_rows()) {
        const LineStyle style = line_looks.row(row);
        styled_rows.emplace_back(row, style.edit != nullptr ? *style.edit : StyleOverride{});
        merge_style_args(styled_rows.back().second, args);
      }
    }
    // The present cells' records, from the lines as they are before the edit.
    StyleArgs cell_args = args;
    cell_args.number_format.reset();
    const OwnStyles own(wb, sheet_key);
    for (const uint64_t key : present) {
      StyleOverride base;
      if (const StyleOverride* override = own.override_of(key)) base = *override;
      if (!line_looks.empty() && !own.holds(key)) {
        const CellStyleSeed seed =
            line_looks.seed_of(line_looks.of_cell(cell_grid::cell_key_row(key), cell_grid::cell_key_col(key)));
        pending.take_seed_records(key, seed, !args.number_format);
        base = seed.rest;
      }
      merge_style_args(base, cell_args);
      if (base != StyleOverride{}) pending.overrides.emplace_back(key, std::move(base));
      if (args.number_format) pending.give_code(key, *args.number_format);
    }
  }
  // The lines' merged default styles.
  SheetEntryRoom line_room(*span.map, sheet_key, size_t{span.last} - span.first + 1);
  line_styles.reserve(size_t{span.last} - span.first + 1);
  for (uint32_t line = span.first; line <= span.last; ++line) {
    const auto it = line_room.entry().find(line);
    if (it != line_room.entry().end()) {
      line_styles.push_back(it->second);
    } else if (uniform_edit && std::binary_search(rows_from_columns.begin(), rows_from_columns.end(), line)) {
      line_styles.push_back(*uniform_edit);
    } else {
      line_styles.emplace_back();
    }
    merge_style_args(line_styles.back(), args);
  }
  // Those rows build on the columns' loaded index too.
  std::optional<SheetEntryRoom<FlatMap<uint32_t, uint32_t>>> row_index_room;
  if (uniform && uniform->loaded != 0 && !rows_from_columns.empty()) {
    row_index_room.emplace(wb.row_style_indexes, sheet_key, rows_from_columns.size());
  }
  std::optional<SheetEntryRoom<FlatMap<uint32_t, StyleOverride>>> rows_room;
  if (!styled_rows.empty()) rows_room.emplace(wb.row_default_styles, sheet_key, styled_rows.size());
  pending.prepare(wb, sheet_key);

  size_t next = 0;
  for (uint32_t line = span.first; line <= span.last; ++line) {
    line_room.entry().insert_or_assign(line, std::move(line_styles[next++]));
  }
  line_room.commit();
  if (row_index_room) {
    for (const uint32_t row : rows_from_columns) row_index_room->entry().insert_or_assign(row, uniform->loaded);
    row_index_room->commit();
  }
  if (rows_room) {
    for (auto& [row, style] : styled_rows) rows_room->entry().insert_or_assign(row, std::move(style));
    rows_room->commit();
  }
  pending.apply(wb, sheet_key);
  return {};
}

Result<void> check_format_code(std::string_view code) {
  // A code the number formatter cannot read would be written to the file and refused by the
  // programs that open it: refused here, where the caller can still see which one it was.
  if (auto parsed = parsed_number_format(code, FormatDialect::Worksheet); !parsed) {
    return fail(fmt::format("{}: {}", kMsgInvalidFormatCode, debug_quote(code)));
  }
  return {};
}

}  // namespace

Result<void> set_cell_style_overrides(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect,
                                      const StyleArgs& args) {
  if (!rect_within_grid(rect)) return fail(msg_range_exceeds_grid(rect.last_row, rect.last_col));
  if (const WholeLines lines = whole_lines_of(rect); lines != WholeLines::None) {
    if (args.number_format) {
      if (auto checked = check_format_code(*args.number_format); !checked) return checked;
    }
    return apply_line_style(wb, sheet_key, rect, lines, args);
  }
  if (auto checked = check_recorded_rect(rect); !checked) return checked;
  // The merged records are worked out aside, then moved into room made for them: all or nothing.
  PendingCellStyles seeded;
  std::vector<StyleOverride> merged;
  merged.reserve(cell_count(rect));
  {
    const SheetLineStyles lines(wb, sheet_key);
    const OwnStyles own(wb, sheet_key);
    for_each_cell(rect, [&](uint64_t key) {
      if (const StyleOverride* override = own.override_of(key)) {
        merged.push_back(*override);
      } else if (!lines.empty() && !own.holds(key)) {
        // A cell of a styled line starts from the line's style; its number format becomes the
        // cell's own code, kept where cells keep theirs.
        const CellStyleSeed seed = lines.seed_of(lines.of_cell(cell_grid::cell_key_row(key), cell_grid::cell_key_col(key)));
        seeded.take_seed_records(key, seed, true);
        merged.push_back(seed.rest);
      } else {
        merged.emplace_back();
      }
      merge_style_args(merged.back(), args);
    });
  }
  SheetEntryRoom room(wb.cell_style_overrides, sheet_key, cell_count(rect));
  seeded.prepare(wb, sheet_key);
  CellKeyed<StyleOverride>& overrides = room.entry();
  size_t next = 0;
  for_each_cell(rect, [&](uint64_t key) { overrides.insert_or_assign(key, std::move(merged[next++])); });
  room.commit();
  seeded.apply(wb, sheet_key);
  return {};
}

Result<void> set_row_default_style(WorkbookState& wb, std::string_view sheet_key, uint32_t row, const StyleArgs& args) {
  return set_cell_style_overrides(wb, sheet_key, CellRect{row, 1, row, kMaxSheetCols}, args);
}

Result<void> set_column_default_style(WorkbookState& wb, std::string_view sheet_key, uint32_t col,
                                      const StyleArgs& args) {
  return set_cell_style_overrides(wb, sheet_key, CellRect{1, col, kMaxSheetRows, col}, args);
}

namespace {

// The whole style a cell shows, as records another cell or a line can take: the loaded index it
// builds on, its edit without the number format, and the format it shows (null for General),
// which is an edit unless its index carries it.
struct StyleSnapshot {
  uint32_t loaded = 0;
  StyleOverride rest;
  std::optional<std::string> code;
  bool code_edited = false;
};

StyleSnapshot snapshot_of_seed(CellStyleSeed seed) {
  StyleSnapshot snapshot;
  snapshot.loaded = seed.loaded;
  snapshot.rest = std::move(seed.rest);
  snapshot.code_edited = seed.edited_code.has_value();
  snapshot.code = snapshot.code_edited ? std::move(seed.edited_code) : std::move(seed.loaded_code);
  return snapshot;
}

bool same_snapshot(const StyleSnapshot& a, const StyleSnapshot& b) {
  return a.loaded == b.loaded && a.rest == b.rest && a.code == b.code && a.code_edited == b.code_edited;
}

StyleSnapshot style_snapshot(const WorkbookState& wb, std::string_view sheet_key, uint64_t key) {
  const auto find = [&](const auto& per_sheet, uint64_t at) -> decltype(&per_sheet.begin()->second.begin()->second) {
    const auto it = per_sheet.find(sheet_key);
    if (it == per_sheet.end()) return nullptr;
    const auto entry = it->second.find(at);
    return entry == it->second.end() ? nullptr : &entry->second;
  };
  // A cell that copies another shows that one's style.
  if (const uint64_t* source = find(wb.style_copies, key)) key = *source;
  StyleSnapshot snapshot;
  const OwnStyles own(wb, sheet_key);
  if (own.holds(key)) {
    if (const uint32_t* index = find(wb.cell_style_indexes, key)) snapshot.loaded = *index;
    if (const StyleOverride* override = own.override_of(key)) snapshot.rest = *override;
    if (const std::string* code = find(wb.resolved_number_formats, key)) snapshot.code = *code;
    snapshot.code_edited = snapshot.code && find(wb.number_format_edits, key) != nullptr;
    return snapshot;
  }
  const SheetLineStyles lines(wb, sheet_key);
  return snapshot_of_seed(lines.seed_of(lines.of_cell(cell_grid::cell_key_row(key), cell_grid::cell_key_col(key))));
}

// A copy of one cell's style onto whole lines: the lines' records take the cell's style whole (its
// index as theirs, its edit as their default style), and so does every cell present in them or
// where they cross a styled line; no cell is made. Taken as the source shows it now, as a paste of
// formats takes it. All or nothing.
Result<void> copy_style_to_lines(WorkbookState& wb, std::string_view sheet_key, const StyleSnapshot& snapshot,
                                 const CellRect& rect, WholeLines lines) {
  StyleOverride line_default = snapshot.rest;
  if (snapshot.code_edited) line_default.number_format = snapshot.code;
  const bool has_default = line_default != StyleOverride{};

  std::vector<uint64_t> present = cells_present_in(wb, sheet_key, rect);
  std::vector<uint32_t> rows;  // the rows whose records take the style
  uint32_t first_col = 0;
  uint32_t last_col = 0;  // the columns whose records take it (none when 0)
  {
    const SheetLineStyles line_looks(wb, sheet_key);
    std::optional<LineStyle> uniform;
    if (auto crossings = add_crossing_cells(present, line_looks, rect, lines, true, uniform); !crossings) {
      return crossings;
    }
    if (lines == WholeLines::Columns) {
      first_col = rect.first_col;
      last_col = rect.last_col;
      if (is_whole_sheet(rect)) rows = line_looks.styled_rows();
    } else {
      for (uint32_t row = rect.first_row; row <= rect.last_row; ++row) rows.push_back(row);
    }
  }
  PendingCellStyles pending;
  pending.replaced = present;
  pending.indexes.reserve(present.size());
  for (const uint64_t key : present) {
    pending.indexes.emplace_back(key, snapshot.loaded);  // the default style too: the cell's own
    if (snapshot.rest != StyleOverride{}) pending.overrides.emplace_back(key, snapshot.rest);
    if (snapshot.code) {
      pending.resolved.emplace_back(key, *snapshot.code);
      if (snapshot.code_edited) pending.edits.emplace_back(key, *snapshot.code);
    }
  }
  // Room and copies first, then moves and erasures that cannot fail.
  std::vector<StyleOverride> defaults(has_default ? rows.size() + (last_col == 0 ? 0 : last_col - first_col + 1) : 0,
                                      line_default);
  std::optional<SheetEntryRoom<FlatMap<uint32_t, uint32_t>>> row_index_room;
  std::optional<SheetEntryRoom<FlatMap<uint32_t, StyleOverride>>> row_default_room;
  std::optional<SheetEntryRoom<FlatMap<uint32_t, StyleOverride>>> column_default_room;
  std::vector<ColumnStyleRun> runs;
  std::optional<SheetKey> runs_key;  // the key of a sheet that had no column runs
  if (!rows.empty() && snapshot.loaded != 0) row_index_room.emplace(wb.row_style_indexes, sheet_key, rows.size());
  if (!rows.empty() && has_default) row_default_room.emplace(wb.row_default_styles, sheet_key, rows.size());
  if (last_col != 0) {
    if (has_default) column_default_room.emplace(wb.column_default_styles, sheet_key, size_t{last_col} - first_col + 1);
    if (const auto it = wb.column_style_indexes.find(sheet_key); it != wb.column_style_indexes.end()) runs = it->second;
    set_column_style_runs(runs, first_col, last_col, snapshot.loaded);
    if (!runs.empty() && !wb.column_style_indexes.contains(sheet_key)) {
      wb.column_style_indexes.reserve_room(1);
      runs_key.emplace(sheet_key);
    }
  }
  pending.prepare(wb, sheet_key);

  const auto forget_lines = [&](auto& per_sheet, auto&& each) {
    const auto it = per_sheet.find(sheet_key);
    if (it != per_sheet.end()) each([&](uint32_t line) { it->second.erase(line); });
  };
  const auto each_row = [&](auto&& f) {
    for (const uint32_t row : rows) f(row);
  };
  const auto each_column = [&](auto&& f) {
    for (uint32_t col = first_col; col <= last_col && last_col != 0; ++col) f(col);
  };
  forget_lines(wb.row_style_indexes, each_row);
  forget_lines(wb.row_default_styles, each_row);
  forget_lines(wb.column_default_styles, each_column);
  size_t next = 0;
  if (row_index_room) {
    for (const uint32_t row : rows) row_index_room->entry().insert_or_assign(row, snapshot.loaded);
    row_index_room->commit();
  }
  if (row_default_room) {
    for (const uint32_t row : rows) row_default_room->entry().insert_or_assign(row, std::move(defaults[next++]));
    row_default_room->commit();
  }
  if (column_default_room) {
    each_column([&](uint32_t col) { column_default_room->entry().insert_or_assign(col, std::move(defaults[next++])); });
    column_default_room->commit();
  }
  if (last_col != 0) {
    if (const auto it = wb.column_style_indexes.find(sheet_key); it != wb.column_style_indexes.end()) {
      it->second = std::move(runs);
    } else if (runs_key) {
      wb.column_style_indexes.try_emplace(std::move(*runs_key), std::move(runs));
    }
  }
  pending.apply(wb, sheet_key);
  return {};
}

// Each cell takes its snapshot as its own style, whatever it had before. All or nothing.
void give_cell_snapshots(WorkbookState& wb, std::string_view sheet_key,
                         std::vector<std::pair<uint64_t, StyleSnapshot>>& cells) {
  PendingCellStyles pending;
  pending.replaced.reserve(cells.size());
  pending.indexes.reserve(cells.size());
  for (auto& [key, snapshot] : cells) {
    pending.replaced.push_back(key);
    pending.indexes.emplace_back(key, snapshot.loaded);  // the default style too: the cell's own
    if (snapshot.rest != StyleOverride{}) pending.overrides.emplace_back(key, std::move(snapshot.rest));
    if (snapshot.code) {
      if (snapshot.code_edited) pending.edits.emplace_back(key, *snapshot.code);
      pending.resolved.emplace_back(key, std::move(*snapshot.code));
    }
  }
  pending.prepare(wb, sheet_key);
  pending.apply(wb, sheet_key);
}

uint64_t rect_height(const CellRect& r) { return uint64_t{r.last_row} - r.first_row + 1; }
uint64_t rect_width(const CellRect& r) { return uint64_t{r.last_col} - r.first_col + 1; }

// Each cell's own code, as its resolved format and its number-format edit, with the records of
// `seeded` (the line styles cells without a style of their own start from). Room and texts first,
// then moves that cannot fail: all or nothing.
template <class Code>
void store_cell_codes(WorkbookState& wb, std::string_view sheet_key, const std::vector<std::pair<uint64_t, Code>>& wanted,
                      PendingCellStyles& seeded) {
  SheetEntryRoom resolved_room(wb.resolved_number_formats, sheet_key, wanted.size());
  SheetEntryRoom edits_room(wb.number_format_edits, sheet_key, wanted.size());
  seeded.prepare(wb, sheet_key);
  std::vector<std::string> texts;
  texts.reserve(2 * wanted.size());
  for (const auto& [key, code] : wanted) {
    texts.emplace_back(code);
    texts.emplace_back(code);
  }
  CellKeyed<std::string>& resolved = resolved_room.entry();
  CellKeyed<std::string>& edits = edits_room.entry();
  size_t next = 0;
  for (const auto& [key, code] : wanted) {
    resolved.insert_or_assign(key, std::move(texts[next++]));
    edits.insert_or_assign(key, std::move(texts[next++]));
  }
  resolved_room.commit();
  edits_room.commit();
  seeded.apply(wb, sheet_key);
}

// Where the cells of a block land in a destination that holds it (transposed when asked) a whole
// number of times each way.
struct BlockPlacement {
  CellRect source;
  CellRect dest;
  bool transpose = false;

  [[nodiscard]] uint64_t rows() const { return rect_height(source); }
  [[nodiscard]] uint64_t cols() const { return rect_width(source); }
  // The source cell a destination cell takes its style from.
  [[nodiscard]] uint64_t source_of(uint64_t key) const {
    uint64_t dr = cell_grid::cell_key_row(key) - dest.first_row;
    uint64_t dc = cell_grid::cell_key_col(key) - dest.first_col;
    if (transpose) std::swap(dr, dc);
    return cell_grid::cell_key(static_cast<uint32_t>(source.first_row + dr % rows()),
                               static_cast<uint32_t>(source.first_col + dc % cols()));
  }
  // How many destination cells each source cell styles.
  [[nodiscard]] uint64_t repeats() const { return cell_count(dest) / (rows() * cols()); }
  // f(destination key) for every cell the source cell lands on.
  template <class F>
  void for_each_dest_of(uint64_t key, F&& f) const {
    uint64_t dr = cell_grid::cell_key_row(key) - source.first_row;
    uint64_t dc = cell_grid::cell_key_col(key) - source.first_col;
    uint64_t step_r = rows();
    uint64_t step_c = cols();
    if (transpose) {
      std::swap(dr, dc);
      std::swap(step_r, step_c);
    }
    for (uint64_t r = dest.first_row + dr; r <= dest.last_row; r += step_r) {
      for (uint64_t c = dest.first_col + dc; c <= dest.last_col; c += step_c) {
        f(cell_grid::cell_key(static_cast<uint32_t>(r), static_cast<uint32_t>(c)));
      }
    }
  }
};

bool default_snapshot(const StyleSnapshot& s) { return s.loaded == 0 && !s.code && s.rest == StyleOverride{}; }

// True when a styled row or column of the sheet crosses the rectangle.
bool styled_lines_cross(const WorkbookState& wb, std::string_view sheet_key, const CellRect& rect) {
  const SheetLineStyles lines(wb, sheet_key);
  if (lines.empty()) return false;
  const std::vector<uint32_t> rows = lines.styled_rows();
  const auto row = std::lower_bound(rows.begin(), rows.end(), rect.first_row);
  if (row != rows.end() && *row <= rect.last_row) return true;
  const auto spans = lines.styled_column_spans();
  return std::any_of(spans.begin(), spans.end(),
                     [&](const auto& span) { return span.first <= rect.last_col && span.second >= rect.first_col; });
}

// The destination cells whose look a copy of the block changes, when no styled line crosses the
// source or the destination: those a styled source cell lands on and those styled now; the rest
// show the default style before and after. Their count, when it passes the bound of one call, is
// the failure.
Result<std::vector<uint64_t>> restyled_cells(const WorkbookState& wb, std::string_view source_sheet,
                                             std::string_view dest_sheet, const BlockPlacement& place) {
  std::vector<uint64_t> keys;
  const std::vector<uint64_t> styled_sources = cells_present_in(wb, source_sheet, place.source);
  std::vector<uint64_t> styled_dests = cells_present_in(wb, dest_sheet, place.dest);
  const uint64_t count = uint64_t{styled_sources.size()} * place.repeats() + styled_dests.size();
  if (count > kMaxFormattedCells) return fail(msg_too_many_formatted_cells(place.dest, count));
  keys.reserve(static_cast<size_t>(count));
  for (const uint64_t key : styled_sources) place.for_each_dest_of(key, [&](uint64_t to) { keys.push_back(to); });
  keys.insert(keys.end(), styled_dests.begin(), styled_dests.end());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// A block's styles onto a rectangle of cells that holds it a whole number of times each way: every
// cell takes the style its source cell shows now, as its own. The snapshots are taken before any
// change, so that a destination overlapping its source reads the source as it was. Without styled
// lines on either side, only the cells whose look changes are visited, so a paste of a large block
// of plain cells records nothing; else every cell of the destination takes a record.
Result<void> copy_block_styles_to_cells(WorkbookState& wb, std::string_view source_sheet, const BlockPlacement& place,
                                        std::string_view dest_sheet) {
  std::vector<std::pair<uint64_t, StyleSnapshot>> cells;
  if (styled_lines_cross(wb, source_sheet, place.source) || styled_lines_cross(wb, dest_sheet, place.dest)) {
    if (auto checked = check_recorded_rect(place.dest); !checked) return checked;
    std::vector<StyleSnapshot> looks;
    looks.reserve(static_cast<size_t>(place.rows() * place.cols()));
    for_each_cell(place.source, [&](uint64_t key) { looks.push_back(style_snapshot(wb, source_sheet, key)); });
    cells.reserve(cell_count(place.dest));
    for_each_cell(place.dest, [&](uint64_t key) {
      const uint64_t from = place.source_of(key);
      const uint64_t at = (cell_grid::cell_key_row(from) - place.source.first_row) * place.cols() +
                          (cell_grid::cell_key_col(from) - place.source.first_col);
      cells.emplace_back(key, looks[static_cast<size_t>(at)]);
    });
  } else {
    auto keys = restyled_cells(wb, source_sheet, dest_sheet, place);
    if (!keys) return fail(std::move(keys.error()));
    const OwnStyles own(wb, dest_sheet);
    cells.reserve(keys->size());
    for (const uint64_t key : *keys) {
      StyleSnapshot look = style_snapshot(wb, source_sheet, place.source_of(key));
      // A plain cell taking the plain style keeps no record.
      if (default_snapshot(look) && !own.holds(key)) continue;
      cells.emplace_back(key, std::move(look));
    }
  }
  give_cell_snapshots(wb, dest_sheet, cells);
  return {};
}

// Whole lines' styles onto whole lines of the same kind, as many or a whole number of times as
// many: each destination line's record takes its source line's style, and each cell the
// destination lines hold afterwards (those present in either, and where a column crosses a styled
// row) takes the style its source cell shows. Runs of lines that take one style are written
// together, so a copy of a whole sheet costs its styled lines and cells, not its 16,384 columns.
Result<void> copy_line_styles(WorkbookState& wb, std::string_view source_sheet, const CellRect& source,
                              std::string_view dest_sheet, const CellRect& dest, WholeLines kind) {
  const bool columns = kind == WholeLines::Columns;
  const uint32_t source_first = columns ? source.first_col : source.first_row;
  const uint32_t count = columns ? source.last_col - source.first_col + 1 : source.last_row - source.first_row + 1;
  const uint32_t dest_first = columns ? dest.first_col : dest.first_row;
  const uint32_t dest_last = columns ? dest.last_col : dest.last_row;
  const auto line_of = [&](uint64_t key) { return columns ? cell_grid::cell_key_col(key) : cell_grid::cell_key_row(key); };
  const auto at = [&](uint32_t line, uint32_t position) {
    return columns ? cell_grid::cell_key(position, line) : cell_grid::cell_key(line, position);
  };
  const auto position_of = [&](uint64_t key) {
    return columns ? cell_grid::cell_key_row(key) : cell_grid::cell_key_col(key);
  };
  const auto lines_rect = [&](uint32_t first, uint32_t last) {
    return columns ? CellRect{1, first, kMaxSheetRows, last} : CellRect{first, 1, last, kMaxSheetCols};
  };
  // Worked out before any change: the source may lie on the destination's sheet.
  struct LineRun {
    uint32_t first;
    uint32_t last;
    StyleSnapshot look;
  };
  std::vector<LineRun> runs;
  std::vector<std::pair<uint64_t, uint64_t>> cell_sources;  // destination key, source key
  {
    const SheetLineStyles source_lines(wb, source_sheet);
    for (uint32_t line = dest_first; line <= dest_last; ++line) {
      const uint32_t from = source_first + (line - dest_first) % count;
      StyleSnapshot look = snapshot_of_seed(source_lines.seed_of(columns ? source_lines.column(from) : source_lines.row(from)));
      if (!runs.empty() && runs.back().last + 1 == line && same_snapshot(runs.back().look, look)) {
        runs.back().last = line;
      } else {
        runs.push_back(LineRun{line, line, std::move(look)});
      }
    }
    for (const uint64_t key : cells_present_in(wb, source_sheet, source)) {
      for (uint32_t line = dest_first + (line_of(key) - source_first); line <= dest_last; line += count) {
        cell_sources.emplace_back(at(line, position_of(key)), key);
      }
    }
    const auto source_key = [&](uint64_t key) {
      return at(source_first + (line_of(key) - dest_first) % count, position_of(key));
    };
    for (const uint64_t key : cells_present_in(wb, dest_sheet, dest)) cell_sources.emplace_back(key, source_key(key));
    if (columns) {
      const SheetLineStyles dest_lines(wb, dest_sheet);
      const std::vector<uint32_t> styled_rows = dest_lines.styled_rows();
      const uint64_t crossings = uint64_t{styled_rows.size()} * (uint64_t{dest_last} - dest_first + 1);
      if (crossings > kMaxFormattedCells) return fail(msg_too_many_formatted_cells(dest, crossings));
      for (const uint32_t row : styled_rows) {
        for (uint32_t col = dest_first; col <= dest_last; ++col) {
          const uint64_t key = cell_grid::cell_key(row, col);
          cell_sources.emplace_back(key, source_key(key));
        }
      }
    }
  }
  std::sort(cell_sources.begin(), cell_sources.end());
  cell_sources.erase(std::unique(cell_sources.begin(), cell_sources.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     cell_sources.end());
  if (cell_sources.size() > kMaxFormattedCells) return fail(msg_too_many_formatted_cells(dest, cell_sources.size()));
  std::vector<std::pair<uint64_t, StyleSnapshot>> cells;
  cells.reserve(cell_sources.size());
  for (const auto& [to, from] : cell_sources) cells.emplace_back(to, style_snapshot(wb, source_sheet, from));
  for (const LineRun& run : runs) {
    if (auto copied = copy_style_to_lines(wb, dest_sheet, run.look, lines_rect(run.first, run.last), kind); !copied) {
      return copied;
    }
  }
  give_cell_snapshots(wb, dest_sheet, cells);
  return {};
}

}  // namespace

namespace {

// Both blocks within the grid, and the destination a whole number of copies of the source (turned
// when transposed) each way. `what` names what is copied, for the message.
Result<void> check_block_fits(const CellRect& source, const CellRect& dest, bool transpose, std::string_view what) {
  if (!rect_within_grid(source)) return fail(msg_range_exceeds_grid(source.last_row, source.last_col));
  if (!rect_within_grid(dest)) return fail(msg_range_exceeds_grid(dest.last_row, dest.last_col));
  const uint64_t rows = transpose ? rect_width(source) : rect_height(source);
  const uint64_t cols = transpose ? rect_height(source) : rect_width(source);
  if (rect_height(dest) % rows != 0 || rect_width(dest) % cols != 0) {
    return fail(fmt::format("{} of {} do not fit {} a whole number of times", what, range_a1_text(source),
                            range_a1_text(dest)));
  }
  return {};
}

}  // namespace

Result<void> copy_block_styles(WorkbookState& wb, std::string_view source_sheet, const CellRect& source,
                               std::string_view dest_sheet, const CellRect& dest, bool transpose) {
  if (auto fits = check_block_fits(source, dest, transpose, "the styles"); !fits) return fits;
  const WholeLines lines = whole_lines_of(dest);
  if (lines == WholeLines::None) {
    return copy_block_styles_to_cells(wb, source_sheet, BlockPlacement{source, dest, transpose}, dest_sheet);
  }
  if (transpose && !source.is_single_cell()) {
    return fail(fmt::format("the styles of {} transposed onto whole lines {}: lines keep their direction",
                            range_a1_text(source), range_a1_text(dest)));
  }
  if (source.is_single_cell()) {
    const uint64_t from = cell_grid::cell_key(source.first_row, source.first_col);
    return copy_style_to_lines(wb, dest_sheet, style_snapshot(wb, source_sheet, from), dest, lines);
  }
  if (whole_lines_of(source) != lines) {
    return fail(fmt::format("the styles of {} onto whole lines {}: only whole lines or one cell can style whole lines",
                            range_a1_text(source), range_a1_text(dest)));
  }
  return copy_line_styles(wb, source_sheet, source, dest_sheet, dest, lines);
}

Result<void> copy_block_number_formats(WorkbookState& wb, std::string_view source_sheet, const CellRect& source,
                                       std::string_view dest_sheet, const CellRect& dest, bool transpose) {
  if (auto fits = check_block_fits(source, dest, transpose, "the number formats"); !fits) return fits;
  if (whole_lines_of(dest) != WholeLines::None) {
    return fail(fmt::format("the number formats of {} onto whole lines {} alone are not supported",
                            range_a1_text(source), range_a1_text(dest)));
  }
  const BlockPlacement place{source, dest, transpose};
  // The cells whose shown format may change: every cell where a styled line crosses either side,
  // else those with a style of their own on either side.
  std::vector<uint64_t> keys;
  if (styled_lines_cross(wb, source_sheet, source) || styled_lines_cross(wb, dest_sheet, dest)) {
    if (auto checked = check_recorded_rect(dest); !checked) return checked;
    keys.reserve(cell_count(dest));
    for_each_cell(dest, [&](uint64_t key) { keys.push_back(key); });
  } else {
    auto found = restyled_cells(wb, source_sheet, dest_sheet, place);
    if (!found) return fail(std::move(found.error()));
    keys = std::move(*found);
  }
  std::vector<std::pair<uint64_t, std::string>> wanted;
  PendingCellStyles seeded;
  {
    const SheetNumberFormats from(wb, source_sheet);
    const SheetNumberFormats now(wb, dest_sheet);
    const SheetLineStyles line_looks(wb, dest_sheet);
    const OwnStyles own(wb, dest_sheet);
    for (const uint64_t key : keys) {
      const uint64_t at = place.source_of(key);
      const std::string* code = from.find(cell_grid::cell_key_row(at), cell_grid::cell_key_col(at));
      const std::string* shown = now.find(cell_grid::cell_key_row(key), cell_grid::cell_key_col(key));
      if (code == shown || (code != nullptr && shown != nullptr && *code == *shown)) continue;
      wanted.emplace_back(key, code != nullptr ? *code : std::string("General"));
      // A cell of a styled line with no style of its own keeps the rest of its line's style.
      if (line_looks.empty() || own.holds(key)) continue;
      const LineStyle line = line_looks.of_cell(cell_grid::cell_key_row(key), cell_grid::cell_key_col(key));
      if (!line.any()) continue;
      CellStyleSeed seed = line_looks.seed_of(line);
      seeded.take_seed_records(key, seed, false);
      if (seed.rest != StyleOverride{}) seeded.overrides.emplace_back(key, std::move(seed.rest));
    }
  }
  if (!wanted.empty()) store_cell_codes(wb, dest_sheet, wanted, seeded);
  return {};
}

Result<void> copy_cell_style(WorkbookState& wb, std::string_view sheet_key, CellAddress source,
                             const CellRect& destination) {
  if (!rect_within_grid(destination)) return fail(msg_range_exceeds_grid(destination.last_row, destination.last_col));
  const uint64_t from = cell_grid::cell_key(source.row, source.col);
  if (const WholeLines lines = whole_lines_of(destination); lines != WholeLines::None) {
    return copy_style_to_lines(wb, sheet_key, style_snapshot(wb, sheet_key, from), destination, lines);
  }
  if (auto checked = check_recorded_rect(destination); !checked) return checked;
  SheetEntryRoom room(wb.style_copies, sheet_key, cell_count(destination));
  CellKeyed<uint64_t>& copies = room.entry();
  for_each_cell(destination, [&](uint64_t key) { copies.insert_or_assign(key, from); });
  room.commit();
  return {};
}

Result<void> apply_named_cell_style(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect,
                                   std::string_view name) {
  if (!rect_within_grid(rect)) return fail(msg_range_exceeds_grid(rect.last_row, rect.last_col));
  StyleSnapshot snapshot;
  snapshot.rest.named_style = std::string(name);
  if (const WholeLines lines = whole_lines_of(rect); lines != WholeLines::None) {
    return copy_style_to_lines(wb, sheet_key, snapshot, rect, lines);
  }
  if (auto checked = check_recorded_rect(rect); !checked) return checked;
  PendingCellStyles pending;
  pending.replaced = cells_present_in(wb, sheet_key, rect);
  pending.indexes.reserve(cell_count(rect));
  pending.overrides.reserve(cell_count(rect));
  for_each_cell(rect, [&](uint64_t key) {
    // The default index under the style: the cell's own, whatever its lines carry.
    pending.indexes.emplace_back(key, 0);
    pending.overrides.emplace_back(key, snapshot.rest);
  });
  pending.prepare(wb, sheet_key);
  pending.apply(wb, sheet_key);
  return {};
}

Result<void> set_number_format_codes(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect,
                                     std::string_view code) {
  if (!rect_within_grid(rect)) return fail(msg_range_exceeds_grid(rect.last_row, rect.last_col));
  const WholeLines lines = whole_lines_of(rect);
  if (lines == WholeLines::None) {
    if (auto checked = check_recorded_rect(rect); !checked) return checked;
  }
  if (auto checked = check_format_code(code); !checked) return checked;
  if (lines != WholeLines::None) {
    StyleArgs args;
    args.number_format = std::string(code);
    return apply_line_style(wb, sheet_key, rect, lines, args);
  }
  // A cell of a styled line with no style of its own keeps the rest of its line's style.
  PendingCellStyles seeded;
  if (const SheetLineStyles line_looks(wb, sheet_key); !line_looks.empty()) {
    const OwnStyles own(wb, sheet_key);
    for_each_cell(rect, [&](uint64_t key) {
      if (own.holds(key)) return;
      const LineStyle line = line_looks.of_cell(cell_grid::cell_key_row(key), cell_grid::cell_key_col(key));
      if (!line.any()) return;
      CellStyleSeed seed = line_looks.seed_of(line);
      seeded.take_seed_records(key, seed, false);
      if (seed.rest != StyleOverride{}) seeded.overrides.emplace_back(key, std::move(seed.rest));
    });
  }
  // The room first, so that nothing can fail once the codes are stored.
  seeded.prepare(wb, sheet_key);
  store_cell_format_codes(wb, sheet_key, [&](auto&& f) { for_each_cell(rect, f); }, cell_count(rect), code);
  seeded.apply(wb, sheet_key);
  return {};
}

void give_default_date_formats(WorkbookState& wb, std::string_view sheet_key, std::span<const DatedCell> cells) {
  if (std::all_of(cells.begin(), cells.end(), [](const DatedCell& c) { return c.kind == DateFormatKind::None; })) {
    return;
  }
  std::vector<std::pair<uint64_t, std::string_view>> wanted;
  wanted.reserve(cells.size());
  {
    const auto sheet = wb.resolved_number_formats.find(sheet_key);
    const CellKeyed<std::string>* formats = sheet == wb.resolved_number_formats.end() ? nullptr : &sheet->second;
    std::string_view last_code;
    bool last_shows_dates = false;
    for (const DatedCell& cell : cells) {
      if (cell.kind == DateFormatKind::None) continue;
      const uint64_t key = cell_grid::cell_key(cell.row, cell.col);
      if (formats != nullptr) {
        if (auto it = formats->find(key); it != formats->end()) {
          if (it->second != last_code) {
            last_code = it->second;
            last_shows_dates = worksheet_code_date_kind(last_code) != DateFormatKind::None;
          }
          if (last_shows_dates) continue;
        }
      }
      wanted.emplace_back(key, default_date_format_code(cell.kind));
    }
  }
  if (wanted.empty()) return;
  PendingCellStyles none;
  store_cell_codes(wb, sheet_key, wanted, none);
}

std::optional<std::string> cell_number_format(const WorkbookState& wb, uint32_t row, uint32_t col) {
  const std::string* code = SheetNumberFormats(wb, wb.active_sheet).find(row, col);
  if (code == nullptr) return std::nullopt;
  return *code;
}

namespace {

template <class Inner>
const Inner* sheet_map_of(const PerSheet<Inner>& map, std::string_view sheet_key) {
  const auto it = map.find(sheet_key);
  return it == map.end() || it->second.empty() ? nullptr : &it->second;
}

}  // namespace

SheetNumberFormats::SheetNumberFormats(const WorkbookState& wb, std::string_view sheet_key)
    : cells_(sheet_map_of(wb.resolved_number_formats, sheet_key)),
      cell_indexes_(sheet_map_of(wb.cell_style_indexes, sheet_key)),
      cell_overrides_(sheet_map_of(wb.cell_style_overrides, sheet_key)),
      copies_(sheet_map_of(wb.style_copies, sheet_key)),
      lines_(wb, sheet_key) {}

const std::string* SheetNumberFormats::find_own_or_line(uint64_t key) const {
  if (cells_ != nullptr) {
    if (const auto it = cells_->find(key); it != cells_->end()) return &it->second;
  }
  if (lines_.empty()) return nullptr;
  // A style of its own without a code of its own shows General, whatever its lines show.
  if ((cell_indexes_ != nullptr && cell_indexes_->contains(key)) ||
      (cell_overrides_ != nullptr && cell_overrides_->contains(key))) {
    return nullptr;
  }
  return lines_.code_of(lines_.of_cell(cell_grid::cell_key_row(key), cell_grid::cell_key_col(key)));
}

const std::string* SheetNumberFormats::find(uint32_t row, uint32_t col) const {
  const uint64_t key = cell_grid::cell_key(row, col);
  if (copies_ != nullptr) {
    // A copy takes its source's style when the file is written: its format is the source's.
    if (const auto it = copies_->find(key); it != copies_->end()) return find_own_or_line(it->second);
  }
  return find_own_or_line(key);
}

}  // namespace vorpane
