#include "workbook/cell_styles.h"

#include "types/number_format.h"
#include "types/text_quote.h"
#include "workbook/cell_grid.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_records.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <algorithm>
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
}

Result<void> set_cell_style_overrides(WorkbookState& wb, std::string_view sheet_key, const CellRect& rect,
                                      const StyleArgs& args) {
  if (auto checked = check_recorded_rect(rect); !checked) return checked;
  // The merged records are worked out aside, then moved into room made for them: all or nothing.
  SheetEntryRoom room(wb.cell_style_overrides, sheet_key, cell_count(rect));
  CellKeyed<StyleOverride>& overrides = room.entry();
  std::vector<StyleOverride> merged;
  merged.reserve(cell_count(rect));
  for_each_cell(rect, [&](uint64_t key) {
    auto it = overrides.find(key);
    merged.push_back(it != overrides.end() ? it->second : StyleOverride{});
    merge_style_args(merged.back(), args);
  });
  size_t next = 0;
  for_each_cell(rect, [&](uint64_t key) { overrides.insert_or_assign(key, std::move(merged[next++])); });
  room.commit();
  return {};
}

namespace {

// A row's or column's default style with the settings merged in, all or nothing.
void merge_line_default_style(PerSheet<FlatMap<uint32_t, StyleOverride>>& map, std::string_view sheet_key,
                              uint32_t line, const StyleArgs& args) {
  SheetEntryRoom room(map, sheet_key, 1);
  FlatMap<uint32_t, StyleOverride>& styles = room.entry();
  auto it = styles.find(line);
  StyleOverride merged = it != styles.end() ? it->second : StyleOverride{};
  merge_style_args(merged, args);
  styles.insert_or_assign(line, std::move(merged));
  room.commit();
}

}  // namespace

void set_row_default_style(WorkbookState& wb, std::string_view sheet_key, uint32_t row, const StyleArgs& args) {
  merge_line_default_style(wb.row_default_styles, sheet_key, row, args);
}

void set_column_default_style(WorkbookState& wb, std::string_view sheet_key, uint32_t col, const StyleArgs& args) {
  merge_line_default_style(wb.column_default_styles, sheet_key, col, args);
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
  if (auto checked = check_recorded_rect(rect); !checked) return checked;
  // A code the number formatter cannot read would be written to the file and refused by the
  // programs that open it: refused here, where the caller can still see which one it was.
  if (auto parsed = parsed_number_format(code, FormatDialect::Worksheet); !parsed) {
    return fail(fmt::format("{}: {}", kMsgInvalidFormatCode, debug_quote(code)));
  }
  // Room and texts first, then moves that cannot fail: all or nothing.
  const uint64_t cells = cell_count(rect);
  SheetEntryRoom resolved_room(wb.resolved_number_formats, sheet_key, cells);
  SheetEntryRoom edits_room(wb.number_format_edits, sheet_key, cells);
  std::vector<std::string> texts(2 * cells, std::string(code));
  CellKeyed<std::string>& resolved = resolved_room.entry();
  CellKeyed<std::string>& edits = edits_room.entry();
  size_t next = 0;
  for_each_cell(rect, [&](uint64_t key) {
    resolved.insert_or_assign(key, std::move(texts[next++]));
    edits.insert_or_assign(key, std::move(texts[next++]));
  });
  resolved_room.commit();
  edits_room.commit();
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
  auto sheet = wb.resolved_number_formats.find(wb.active_sheet);
  if (sheet == wb.resolved_number_formats.end()) return std::nullopt;
  auto it = sheet->second.find(cell_grid::cell_key(row, col));
  if (it == sheet->second.end()) return std::nullopt;
  return it->second;
}

}  // namespace vorpane
