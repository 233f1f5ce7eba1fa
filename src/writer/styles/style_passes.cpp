/*
 * Runs the style edits of a workbook as a chain: number formats, then cell overrides, then style
 * copies, then row and column defaults. The passes that make records take the styles text left by
 * the one before and return a new text with new index maps, while copies change indexes alone.
 * Cell passes also hand on their index map, so an override builds on the number format just set.
 * New cell formats are appended, which keeps the indexes handed out earlier valid. A failure in
 * composing a format ends the run without a result.
 */
#include "writer/styles/style_passes.h"

#include "writer/styles/cell_xf_compose.h"
#include "writer/styles/number_format_styles.h"
#include "workbook/grid_limits.h"

#include <algorithm>

#include <utility>

namespace vorpane {
namespace {

// An edit that sets none of these three can be saved by rewriting the cell formats, without the
// other record lists.
bool widens_scope(const StyleOverride& args) { return args.font || args.fill_color || args.border; }

// The lists a pass works on: all four when some edit carries a font, fill or border, else only the
// cell formats, so an alignment-only edit leaves fonts, fills and borders byte for byte.
StyleLists lists_for_scope(std::string_view styles, bool wide) {
  if (wide) return collect_style_lists(styles);
  StyleLists lists;
  lists.cell_xfs = read_cell_xfs_list(styles);
  lists.cell_style_xfs = read_cell_style_xfs_list(styles);
  return lists;
}

// `wide` must be the value the lists were read with: after a narrow read the fonts, fills and
// borders lists are empty, and a wide write would replace the file's sections with empty ones.
std::string rewrite_sections(std::string_view styles, const StyleLists& lists, bool wide) {
  std::string out = wide ? write_style_sections(styles, lists) : write_cell_xfs_section(styles, lists.cell_xfs);
  // The number formats go into the text that already has the rewritten sections, so both changes
  // are kept.
  return lists.number_formats ? lists.number_formats->with_section(out) : out;
}

// Serves cell, row and column edits alike, as their inner maps all hold StyleOverride values; it
// stops at the first match.
template <class Map>
bool any_entry(const Map& per_sheet, bool (*test)(const StyleOverride&)) {
  for (const auto& [key, inner] : per_sheet) {
    for (const auto& [at, args] : inner) {
      if (test(args)) return true;
    }
  }
  return false;
}

// The sheet's ranges after the edited columns took their new indexes: each old range with the
// edited columns cut out of it, in the old order, then the edited columns, neighbours with the same
// index joined into one range. `edited` is sorted by column.
std::vector<ColumnStyleRun> split_column_ranges(const std::vector<ColumnStyleRun>& ranges,
                                                const std::vector<std::pair<uint32_t, uint32_t>>& edited) {
  std::vector<ColumnStyleRun> out;
  out.reserve(ranges.size() + edited.size());
  for (const ColumnStyleRun& r : ranges) {
    uint32_t from = r.first_col;
    // Pairs compare by column first, and 0 is the smallest index, so an edit exactly on first_col
    // is still found.
    auto at = std::lower_bound(edited.begin(), edited.end(), std::pair{r.first_col, uint32_t{0}});
    for (; at != edited.end() && at->first <= r.last_col; ++at) {
      // Range 1 to 10 with columns 3 and 4 edited gives 1 to 2, then 5 to 10. At column 4 `from`
      // is already 4, so no empty piece is made between the two edits.
      if (from < at->first) out.push_back({from, at->first - 1, r.style_index});
      from = at->first + 1;
    }
    // `from` passes last_col when the last column was edited, which leaves no tail. It is 0 after
    // an edit of the largest uint32_t column, where adding 1 wraps round.
    if (from <= r.last_col && from != 0) out.push_back({from, r.last_col, r.style_index});
  }
  const size_t first_new = out.size();
  for (const auto& [column, index] : edited) {
    // The size test stops an edited column from being joined to an old range. Columns 3, 4 and 6
    // that all took index 7 become 3 to 4 and 6 to 6.
    if (out.size() > first_new && out.back().style_index == index && out.back().last_col + 1 == column) {
      out.back().last_col = column;
    } else {
      out.push_back({column, column, index});
    }
  }
  return out;
}

}  // namespace

Result<std::optional<CellStylesResult>> write_cell_style_overrides(const WorkbookState& wb, std::string_view styles,
                                                                    const CellStyleIndexMap& current) {
  const std::vector<SheetKey> sheets = sheets_in_order(wb, wb.cell_style_overrides);
  if (sheets.empty()) return std::nullopt;
  // One cell with a font, fill or border edit widens the pass for the whole workbook, because the
  // sheets share one set of lists.
  const bool wide = any_entry(wb.cell_style_overrides, widens_scope);
  StyleLists lists = lists_for_scope(styles, wide);
  CellStyleIndexMap map = cell_index_map_over_edited_sheets(wb, current);
  for (const SheetKey& key : sheets) {
    CellKeyed<uint32_t>& indexes = map[key];
    for (const auto* entry : entries_in_order(wb.cell_style_overrides.at(key))) {
      const auto it = indexes.find(entry->first);
      // The override is laid over the cell's present format, or over format 0 when the cell has
      // none. The same lists serve the whole loop, so records made for one cell can be found again
      // for the next.
      Result<uint32_t> index = compose_cell_xf(it == indexes.end() ? 0 : it->second, entry->second, lists, styles);
      if (!index) return fail(index.error());
      indexes[entry->first] = *index;
    }
  }
  return CellStylesResult{rewrite_sections(styles, lists, wide), std::move(map)};
}

// The key of an entry is the cell that receives the style and its value the cell it is taken from,
// both on the same sheet. Existing formats are reused, so just the index map is returned.
std::optional<CellStyleIndexMap> apply_style_copies(const WorkbookState& wb, const CellStyleIndexMap& current) {
  const std::vector<SheetKey> sheets = sheets_in_order(wb, wb.style_copies);
  if (sheets.empty()) return std::nullopt;
  CellStyleIndexMap map = cell_index_map_over_edited_sheets(wb, current);
  for (const SheetKey& key : sheets) {
    CellKeyed<uint32_t>& indexes = map[key];
    // Copies read the indexes from before any of them, so they never chain.
    const CellKeyed<uint32_t> before = indexes;
    for (const auto* entry : entries_in_order(wb.style_copies.at(key))) {
      const auto source = before.find(entry->second);
      // With index 5 in A1 and 2 in B1, copying A1 to B1 and B1 to C1 gives C1 the 2. A source
      // without an index sets the target to 0, which clears the style it had.
      indexes[entry->first] = source == before.end() ? 0 : source->second;
    }
  }
  return map;
}

Result<std::optional<RowColumnStylesResult>> write_row_column_styles(const WorkbookState& wb, std::string_view styles) {
  const std::vector<SheetKey> row_sheets = sheets_in_order(wb, wb.row_default_styles);
  const std::vector<SheetKey> column_sheets = sheets_in_order(wb, wb.column_default_styles);
  if (row_sheets.empty() && column_sheets.empty()) return std::nullopt;
  const bool wide = any_entry(wb.row_default_styles, widens_scope) || any_entry(wb.column_default_styles, widens_scope);
  StyleLists lists = lists_for_scope(styles, wide);
  RowColumnStylesResult result;
  // A sheet found in either list gets both its rows and its columns entry, so the at() calls below
  // find their key and the untouched kind is returned as the workbook has it.
  for (const auto* sheets : {&row_sheets, &column_sheets}) {
    for (const SheetKey& key : *sheets) {
      // A sheet with both row and column edits comes up twice; its entries are made the first
      // time.
      if (result.rows.contains(key)) continue;
      const auto rows = wb.row_style_indexes.find(key);
      result.rows.emplace(key, rows == wb.row_style_indexes.end() ? RowStyleIndexMap::mapped_type{} : rows->second);
      const auto columns = wb.column_style_indexes.find(key);
      result.columns.emplace(key, columns == wb.column_style_indexes.end() ? std::vector<ColumnStyleRun>{}
                                                                           : columns->second);
    }
  }
  for (const SheetKey& key : row_sheets) {
    auto& indexes = result.rows.at(key);
    for (const auto* entry : entries_in_order(wb.row_default_styles.at(key))) {
      const auto it = indexes.find(entry->first);
      Result<uint32_t> index = compose_cell_xf(it == indexes.end() ? 0 : it->second, entry->second, lists, styles);
      if (!index) return fail(index.error());
      indexes[entry->first] = *index;
    }
  }
  for (const SheetKey& key : column_sheets) {
    std::vector<ColumnStyleRun>& ranges = result.columns.at(key);
    // Each column's current index is that of the first range in list order holding it.
    std::vector<uint32_t> current(size_t{kMaxSheetCols} + 1, 0);
    // Going backwards lets the earlier range overwrite the later one. With 1 to 5 at index 2
    // listed before 3 to 8 at index 4, column 4 is set to 4 and then to 2.
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
      for (uint32_t c = r->first_col; c <= std::min(r->last_col, kMaxSheetCols) && c != 0; ++c) current[c] = r->style_index;
    }
    std::vector<std::pair<uint32_t, uint32_t>> edited;
    edited.reserve(wb.column_default_styles.at(key).size());
    for (const auto* entry : entries_in_order(wb.column_default_styles.at(key))) {
      const uint32_t column = entry->first;
      // `current` has a slot for each column up to kMaxSheetCols, so a column beyond that starts
      // from format 0.
      const uint32_t base = column <= kMaxSheetCols ? current[column] : 0;
      Result<uint32_t> index = compose_cell_xf(base, entry->second, lists, styles);
      if (!index) return fail(index.error());
      edited.emplace_back(column, *index);
    }
    // The ranges are replaced after the last column is composed. split_column_ranges needs
    // `edited` sorted by column, which entries_in_order provides.
    ranges = split_column_ranges(ranges, edited);
  }
  result.styles = rewrite_sections(styles, lists, wide);
  return result;
}

Result<StylePassesResult> run_style_passes(const WorkbookState& wb, std::optional<std::string_view> source_styles) {
  StylePassesResult result;
  std::string styles(source_styles.value_or(kDefaultStylesheet));
  bool changed = false;
  // Points at the newest cell indexes: the workbook's own until a pass returns a map, then the one
  // kept in `result`.
  const CellStyleIndexMap* current = &wb.cell_style_indexes;
  if (std::optional<CellStylesResult> formats = write_number_format_styles(wb, styles)) {
    styles = std::move(formats->styles);
    result.cells = std::move(formats->cells);
    current = &*result.cells;
    changed = true;
  }
  // This pass must get the text and the indexes of the number-format pass together, since those
  // indexes may name formats that exist in the new text alone.
  Result<std::optional<CellStylesResult>> overrides = write_cell_style_overrides(wb, styles, *current);
  if (!overrides) return fail(overrides.error());
  if (*overrides) {
    styles = std::move((*overrides)->styles);
    result.cells = std::move((*overrides)->cells);
    current = &*result.cells;
    changed = true;
  }
  // `changed` stays as it is, because copies add no records: a save with nothing but copies
  // returns new cell indexes and no new styles text for a package that has one.
  if (std::optional<CellStyleIndexMap> copies = apply_style_copies(wb, *current)) result.cells = std::move(*copies);
  // Row and column defaults start from the workbook's own row and column indexes, but append to
  // the cell formats the earlier passes left in `styles`.
  Result<std::optional<RowColumnStylesResult>> defaults = write_row_column_styles(wb, styles);
  if (!defaults) return fail(defaults.error());
  if (*defaults) {
    styles = std::move((*defaults)->styles);
    result.rows = std::move((*defaults)->rows);
    result.columns = std::move((*defaults)->columns);
    changed = true;
  }
  // Without a change the source part is copied as it is; a package without one gets the default.
  if (changed || !source_styles) result.styles = std::move(styles);
  return result;
}

}  // namespace vorpane
