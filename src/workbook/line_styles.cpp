/*
 * Looks up the styles of whole rows and columns, lists the lines that have one, and edits the
 * column runs. The constructor finds the sheet's maps once and keeps bare pointers into the
 * workbook state, so the state must outlive the object and those maps must not change meanwhile.
 * row and column return a line's edit and loaded index side by side; code_of and seed_of then
 * settle which of the two supplies the number format.
 */
#include "workbook/line_styles.h"

#include "workbook/grid_limits.h"

#include <algorithm>

namespace vorpane {
namespace {

template <class Inner>
const Inner* sheet_lines(const PerSheet<Inner>& map, std::string_view sheet_key) {
  const auto it = map.find(sheet_key);
  // An empty map counts as a missing one, so empty() holds for a sheet whose entries were all
  // removed.
  return it == map.end() || it->second.empty() ? nullptr : &it->second;
}

}  // namespace

SheetLineStyles::SheetLineStyles(const WorkbookState& wb, std::string_view sheet_key)
    : rows_edit_(sheet_lines(wb.row_default_styles, sheet_key)),
      columns_edit_(sheet_lines(wb.column_default_styles, sheet_key)),
      rows_loaded_(sheet_lines(wb.row_style_indexes, sheet_key)),
      columns_loaded_(sheet_lines(wb.column_style_indexes, sheet_key)),
      loaded_codes_(wb.style_number_formats.get()) {}

LineStyle SheetLineStyles::row(uint32_t row) const {
  LineStyle line;
  if (rows_edit_ != nullptr) {
    if (const auto it = rows_edit_->find(row); it != rows_edit_->end()) line.edit = &it->second;
  }
  if (rows_loaded_ != nullptr) {
    if (const auto it = rows_loaded_->find(row); it != rows_loaded_->end()) line.loaded = it->second;
  }
  return line;
}

LineStyle SheetLineStyles::column(uint32_t col) const {
  LineStyle line;
  if (columns_edit_ != nullptr) {
    if (const auto it = columns_edit_->find(col); it != columns_edit_->end()) line.edit = &it->second;
  }
  if (columns_loaded_ != nullptr) {
    // The first run in list order holding the column, as the writer reads them.
    for (const ColumnStyleRun& run : *columns_loaded_) {
      // The search ends at the first match even if its index is 0, so list order decides between
      // overlapping runs.
      if (col >= run.first_col && col <= run.last_col) {
        line.loaded = run.style_index;
        break;
      }
    }
  }
  return line;
}

const std::string* SheetLineStyles::code_of(const LineStyle& line) const {
  // The pointer leads into the edit itself, so it lasts only as long as that edit.
  if (line.edit != nullptr && line.edit->number_format) return &*line.edit->number_format;
  // Index 0 and an index past the end of the table both show no code.
  if (line.loaded == 0 || loaded_codes_ == nullptr || line.loaded >= loaded_codes_->size()) return nullptr;
  const std::string& code = (*loaded_codes_)[line.loaded];
  return code.empty() ? nullptr : &code;
}

CellStyleSeed SheetLineStyles::seed_of(const LineStyle& line) const {
  CellStyleSeed seed;
  seed.loaded = line.loaded;
  if (line.edit != nullptr) {
    seed.rest = *line.edit;
    seed.edited_code = std::move(seed.rest.number_format);
    // Moving from an optional leaves it engaged, so the reset is what really takes the format out
    // of rest.
    seed.rest.number_format.reset();
  }
  if (!seed.edited_code) {
    // The loaded code is looked up without the edit and only when no edited code exists, so at
    // most one of the two is set.
    if (const std::string* code = code_of(LineStyle{nullptr, line.loaded})) seed.loaded_code = *code;
  }
  return seed;
}

std::vector<uint32_t> SheetLineStyles::styled_rows() const {
  std::vector<uint32_t> rows;
  if (rows_edit_ != nullptr) {
    for (const auto& [row, style] : *rows_edit_) rows.push_back(row);
  }
  if (rows_loaded_ != nullptr) {
    for (const auto& [row, index] : *rows_loaded_) {
      if (index != 0) rows.push_back(row);
    }
  }
  std::sort(rows.begin(), rows.end());
  // A row both edited and styled by the file was added twice; unique needs the sort before it.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::vector<std::pair<uint32_t, uint32_t>> SheetLineStyles::styled_column_spans() const {
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  if (columns_edit_ != nullptr) {
    for (const auto& [col, style] : *columns_edit_) spans.emplace_back(col, col);
  }
  if (columns_loaded_ != nullptr) {
    for (const ColumnStyleRun& run : *columns_loaded_) {
      if (run.style_index != 0 && run.first_col != 0 && run.first_col <= run.last_col) {
        spans.emplace_back(run.first_col, std::min(run.last_col, kMaxSheetCols));
      }
    }
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<uint32_t, uint32_t>> joined;
  for (const auto& span : spans) {
    // Touching spans join as well as overlapping ones: 2-4, 5-5 and 8-9 become 2-5 and 8-9.
    if (!joined.empty() && span.first <= joined.back().second + 1) {
      joined.back().second = std::max(joined.back().second, span.second);
    } else {
      joined.push_back(span);
    }
  }
  return joined;
}

bool cell_has_own_style(const WorkbookState& wb, std::string_view sheet_key, uint64_t key) {
  const auto holds = [&](const auto& per_sheet) {
    const auto it = per_sheet.find(sheet_key);
    return it != per_sheet.end() && it->second.contains(key);
  };
  return holds(wb.cell_style_indexes) || holds(wb.cell_style_overrides) || holds(wb.style_copies) ||
         holds(wb.resolved_number_formats);
}

void set_column_style_runs(std::vector<ColumnStyleRun>& runs, uint32_t first, uint32_t last, uint32_t index) {
  std::vector<ColumnStyleRun> out;
  out.reserve(runs.size() + 2);
  for (const ColumnStyleRun& r : runs) {
    if (r.last_col < first || r.first_col > last) {
      out.push_back(r);
      continue;
    }
    // A run reaching past both ends leaves two pieces: setting 4-6 to index 7 in a run 2-10 of
    // index 3 gives 2-3 and 7-10 with 3, then 4-6 with 7.
    if (r.first_col < first) out.push_back({r.first_col, first - 1, r.style_index});
    if (r.last_col > last) out.push_back({last + 1, r.last_col, r.style_index});
  }
  // The new span can go last, out of column order, because the cuts left no earlier run over it to
  // win the lookup. Index 0 adds nothing and so clears the columns.
  if (index != 0) out.push_back({first, last, index});
  runs = std::move(out);
}

}  // namespace vorpane
