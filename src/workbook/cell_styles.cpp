#include "workbook/cell_styles.h"

#include "types/number_format.h"
#include "types/text_quote.h"
#include "workbook/cell_grid.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_records.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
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
  }
  if (args.alignment) {
    AlignmentStyle& alignment = record.alignment ? *record.alignment : record.alignment.emplace();
    take_if_set(alignment.horizontal, args.alignment->horizontal);
    take_if_set(alignment.vertical, args.alignment->vertical);
    take_if_set(alignment.indent, args.alignment->indent);
    take_if_set(alignment.wrap_text, args.alignment->wrap_text);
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

// What a cell without a style of its own starts from when an edit gives it one: the default style
// of its row when the row has one, else that of its column, as the cell made in a formatted line
// takes it in Excel. Without it the edit would be built on the plain default style at the save,
// and the cell would lose the line's format that reads report for it.
class LineStyleSeeds {
 public:
  LineStyleSeeds(const WorkbookState& wb, std::string_view sheet_key) {
    rows_ = sheet_entry(wb.row_default_styles, sheet_key);
    columns_ = sheet_entry(wb.column_default_styles, sheet_key);
    if (!any()) return;
    indexes_ = sheet_entry(wb.cell_style_indexes, sheet_key);
    formats_ = sheet_entry(wb.resolved_number_formats, sheet_key);
    overrides_ = sheet_entry(wb.cell_style_overrides, sheet_key);
    copies_ = sheet_entry(wb.style_copies, sheet_key);
  }
  [[nodiscard]] bool any() const { return rows_ != nullptr || columns_ != nullptr; }
  // The line style the cell starts from, or null when it has a style of its own or none applies.
  [[nodiscard]] const StyleOverride* seed(uint64_t key) const {
    if (!any() || holds(indexes_, key) || holds(formats_, key) || holds(overrides_, key) || holds(copies_, key)) {
      return nullptr;
    }
    for (const auto& [lines, line] : {std::pair{rows_, cell_grid::cell_key_row(key)},
                                      std::pair{columns_, cell_grid::cell_key_col(key)}}) {
      if (lines == nullptr) continue;
      if (const auto it = lines->find(line); it != lines->end()) return &it->second;
    }
    return nullptr;
  }

 private:
  template <class Inner>
  static const Inner* sheet_entry(const PerSheet<Inner>& map, std::string_view sheet_key) {
    const auto it = map.find(sheet_key);
    return it == map.end() || it->second.empty() ? nullptr : &it->second;
  }
  template <class Map>
  static bool holds(const Map* map, uint64_t key) {
    return map != nullptr && map->contains(key);
  }
  const FlatMap<uint32_t, StyleOverride>* rows_ = nullptr;
  const FlatMap<uint32_t, StyleOverride>* columns_ = nullptr;
  const CellKeyed<uint32_t>* indexes_ = nullptr;
  const CellKeyed<std::string>* formats_ = nullptr;
  const CellKeyed<StyleOverride>* overrides_ = nullptr;
  const CellKeyed<uint64_t>* copies_ = nullptr;
};

// A style given to whole lines: the lines' default styles take it, and so does every cell present
// in them, its number format as the cell's own code and the rest as its override. A present cell
// that had no style of its own first takes its line's, as it was made with it. Everything is worked
// out and room made first; the moves at the end cannot fail: all or nothing.
void apply_line_style(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect, WholeLines lines,
                      const StyleArgs& args) {
  const std::vector<uint64_t> present = cells_present_in(wb, sheet_key, rect);
  // Copies: the line maps the seeds point into change below.
  FlatMap<uint64_t, StyleOverride> seeds;
  if (const LineStyleSeeds line_seeds(wb, sheet_key); line_seeds.any()) {
    for (const uint64_t key : present) {
      if (const StyleOverride* line = line_seeds.seed(key)) seeds.insert_or_assign(key, *line);
    }
  }
  // The lines' merged default styles.
  const DefaultStyleLines span = default_style_lines(wb, rect, lines);
  SheetEntryRoom line_room(*span.map, sheet_key, size_t{span.last} - span.first + 1);
  std::vector<StyleOverride> line_styles;
  line_styles.reserve(size_t{span.last} - span.first + 1);
  for (uint32_t line = span.first; line <= span.last; ++line) {
    const auto it = line_room.entry().find(line);
    line_styles.push_back(it != line_room.entry().end() ? it->second : StyleOverride{});
    merge_style_args(line_styles.back(), args);
  }
  // The present cells' overrides.
  StyleArgs cell_args = args;
  cell_args.number_format.reset();
  const bool cells_styled = cell_args != StyleArgs{};
  std::vector<uint64_t> styled;
  std::vector<StyleOverride> merged;
  const auto* overrides_now = [&]() -> const CellKeyed<StyleOverride>* {
    const auto it = wb.cell_style_overrides.find(sheet_key);
    return it == wb.cell_style_overrides.end() ? nullptr : &it->second;
  }();
  for (const uint64_t key : present) {
    const auto seed = seeds.find(key);
    StyleOverride base;
    bool seeded_style = false;
    if (overrides_now != nullptr) {
      if (const auto own = overrides_now->find(key); own != overrides_now->end()) base = own->second;
    }
    if (seed != seeds.end()) {
      base = seed->second;
      base.number_format.reset();
      seeded_style = base != StyleOverride{};
    }
    if (!cells_styled && !seeded_style) continue;
    merge_style_args(base, cell_args);
    styled.push_back(key);
    merged.push_back(std::move(base));
  }
  std::optional<SheetEntryRoom<CellKeyed<StyleOverride>>> override_room;
  if (!styled.empty()) override_room.emplace(wb.cell_style_overrides, sheet_key, styled.size());
  // The present cells' own number formats: the one given, else the one a seed brings.
  std::vector<std::pair<uint64_t, std::string>> codes;
  if (args.number_format) {
    codes.reserve(present.size());
    for (const uint64_t key : present) codes.emplace_back(key, *args.number_format);
  } else {
    for (const auto& [key, seed] : seeds) {
      if (seed.number_format) codes.emplace_back(key, *seed.number_format);
    }
  }
  std::vector<std::string> edit_texts;
  edit_texts.reserve(codes.size());
  for (const auto& [key, code] : codes) edit_texts.push_back(code);
  std::optional<SheetEntryRoom<CellKeyed<std::string>>> resolved_room;
  std::optional<SheetEntryRoom<CellKeyed<std::string>>> edits_room;
  if (!codes.empty()) {
    resolved_room.emplace(wb.resolved_number_formats, sheet_key, codes.size());
    edits_room.emplace(wb.number_format_edits, sheet_key, codes.size());
  }

  size_t next = 0;
  for (uint32_t line = span.first; line <= span.last; ++line) {
    line_room.entry().insert_or_assign(line, std::move(line_styles[next++]));
  }
  for (size_t i = 0; i < styled.size(); ++i) override_room->entry().insert_or_assign(styled[i], std::move(merged[i]));
  for (size_t i = 0; i < codes.size(); ++i) {
    resolved_room->entry().insert_or_assign(codes[i].first, std::move(codes[i].second));
    edits_room->entry().insert_or_assign(codes[i].first, std::move(edit_texts[i]));
  }
  line_room.commit();
  if (override_room) override_room->commit();
  if (resolved_room) resolved_room->commit();
  if (edits_room) edits_room->commit();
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
    apply_line_style(wb, sheet_key, rect, lines, args);
    return {};
  }
  if (auto checked = check_recorded_rect(rect); !checked) return checked;
  // The merged records are worked out aside, then moved into room made for them: all or nothing.
  const LineStyleSeeds seeds(wb, sheet_key);
  std::vector<std::pair<uint64_t, const std::string*>> seeded_formats;
  SheetEntryRoom room(wb.cell_style_overrides, sheet_key, cell_count(rect));
  CellKeyed<StyleOverride>& overrides = room.entry();
  std::vector<StyleOverride> merged;
  merged.reserve(cell_count(rect));
  for_each_cell(rect, [&](uint64_t key) {
    auto it = overrides.find(key);
    if (it != overrides.end()) {
      merged.push_back(it->second);
    } else if (const StyleOverride* line = seeds.seed(key)) {
      // The line's number format becomes the cell's own code, kept where cells keep theirs.
      merged.push_back(*line);
      if (line->number_format) seeded_formats.emplace_back(key, &*line->number_format);
      merged.back().number_format.reset();
    } else {
      merged.emplace_back();
    }
    merge_style_args(merged.back(), args);
  });
  size_t next = 0;
  for_each_cell(rect, [&](uint64_t key) { overrides.insert_or_assign(key, std::move(merged[next++])); });
  room.commit();
  for (const auto& [key, code] : seeded_formats) {
    store_cell_format_codes(wb, sheet_key, [&](auto&& f) { f(key); }, 1, *code);
  }
  return {};
}

Result<void> set_row_default_style(WorkbookState& wb, std::string_view sheet_key, uint32_t row, const StyleArgs& args) {
  return set_cell_style_overrides(wb, sheet_key, CellRect{row, 1, row, kMaxSheetCols}, args);
}

Result<void> set_column_default_style(WorkbookState& wb, std::string_view sheet_key, uint32_t col,
                                      const StyleArgs& args) {
  return set_cell_style_overrides(wb, sheet_key, CellRect{1, col, kMaxSheetRows, col}, args);
}

Result<void> copy_cell_style(WorkbookState& wb, std::string_view sheet_key, CellAddress source,
                             const CellRect& destination) {
  if (auto checked = check_recorded_rect(destination); !checked) return checked;
  SheetEntryRoom room(wb.style_copies, sheet_key, cell_count(destination));
  CellKeyed<uint64_t>& copies = room.entry();
  const uint64_t from = cell_grid::cell_key(source.row, source.col);
  for_each_cell(destination, [&](uint64_t key) { copies.insert_or_assign(key, from); });
  room.commit();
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
    apply_line_style(wb, sheet_key, rect, lines, args);
    return {};
  }
  // A cell of a formatted line with no style of its own keeps the rest of its line's style.
  std::vector<std::pair<uint64_t, StyleOverride>> seeded;
  if (const LineStyleSeeds seeds(wb, sheet_key); seeds.any()) {
    for_each_cell(rect, [&](uint64_t key) {
      const StyleOverride* line = seeds.seed(key);
      if (line == nullptr) return;
      StyleOverride rest = *line;
      rest.number_format.reset();
      if (rest != StyleOverride{}) seeded.emplace_back(key, std::move(rest));
    });
  }
  // The room first, so that nothing can fail once the codes are stored.
  std::optional<SheetEntryRoom<CellKeyed<StyleOverride>>> room;
  if (!seeded.empty()) room.emplace(wb.cell_style_overrides, sheet_key, seeded.size());
  store_cell_format_codes(wb, sheet_key, [&](auto&& f) { for_each_cell(rect, f); }, cell_count(rect), code);
  if (room) {
    for (auto& [key, style] : seeded) room->entry().insert_or_assign(key, std::move(style));
    room->commit();
  }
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
  // Room and texts first, then moves that cannot fail: all or nothing.
  SheetEntryRoom resolved_room(wb.resolved_number_formats, sheet_key, wanted.size());
  SheetEntryRoom edits_room(wb.number_format_edits, sheet_key, wanted.size());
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
}

std::optional<std::string> cell_number_format(const WorkbookState& wb, uint32_t row, uint32_t col) {
  const std::string* code = SheetNumberFormats(wb, wb.active_sheet).find(row, col);
  if (code == nullptr) return std::nullopt;
  return *code;
}

SheetNumberFormats::SheetNumberFormats(const WorkbookState& wb, std::string_view sheet_key) {
  if (const auto it = wb.resolved_number_formats.find(sheet_key); it != wb.resolved_number_formats.end()) {
    cells_ = &it->second;
  }
  if (const auto it = wb.row_default_styles.find(sheet_key); it != wb.row_default_styles.end() && !it->second.empty()) {
    rows_ = &it->second;
  }
  if (const auto it = wb.column_default_styles.find(sheet_key);
      it != wb.column_default_styles.end() && !it->second.empty()) {
    columns_ = &it->second;
  }
  if (wb.style_number_formats == nullptr) return;
  if (const auto it = wb.row_style_indexes.find(sheet_key); it != wb.row_style_indexes.end() && !it->second.empty()) {
    loaded_rows_ = &it->second;
  }
  if (const auto it = wb.column_style_indexes.find(sheet_key);
      it != wb.column_style_indexes.end() && !it->second.empty()) {
    loaded_columns_ = &it->second;
  }
  if (loaded_rows_ == nullptr && loaded_columns_ == nullptr) return;
  loaded_codes_ = wb.style_number_formats.get();
  if (const auto it = wb.cell_style_indexes.find(sheet_key); it != wb.cell_style_indexes.end()) {
    cell_styles_ = &it->second;
  }
}

const std::string* SheetNumberFormats::loaded_code(uint32_t style) const {
  if (style >= loaded_codes_->size() || (*loaded_codes_)[style].empty()) return nullptr;
  return &(*loaded_codes_)[style];
}

const std::string* SheetNumberFormats::loaded_line_code(uint32_t row, uint32_t col) const {
  if (cell_styles_ != nullptr && cell_styles_->contains(cell_grid::cell_key(row, col))) return nullptr;
  if (loaded_rows_ != nullptr) {
    if (const auto it = loaded_rows_->find(row); it != loaded_rows_->end()) return loaded_code(it->second);
  }
  if (loaded_columns_ != nullptr) {
    for (const ColumnStyleRun& run : *loaded_columns_) {
      if (col >= run.first_col && col <= run.last_col) return loaded_code(run.style_index);
    }
  }
  return nullptr;
}

const std::string* SheetNumberFormats::find(uint32_t row, uint32_t col) const {
  if (cells_ != nullptr) {
    if (const auto it = cells_->find(cell_grid::cell_key(row, col)); it != cells_->end()) return &it->second;
  }
  for (const auto& [lines, line] : {std::pair{rows_, row}, std::pair{columns_, col}}) {
    if (lines == nullptr) continue;
    if (const auto it = lines->find(line); it != lines->end()) {
      return it->second.number_format ? &*it->second.number_format : nullptr;
    }
  }
  return loaded_codes_ != nullptr ? loaded_line_code(row, col) : nullptr;
}

}  // namespace vorpane
