#include "writer/worksheet_rows.h"

#include "formula/formula_parser.h"
#include "reader/shared_formula.h"
#include "reader/xml/xml_part_text.h"
#include "types/address.h"
#include "types/coercion.h"
#include "types/error_code.h"
#include "types/unicode.h"
#include "workbook/cell_grid.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_registry.h"
#include "writer/cell_order.h"
#include "writer/cell_text_writers.h"
#include "writer/formula_prefixes_out.h"

#include "types/flat_map.h"
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The stored cells are read block by block in row order straight from the cell map (a band of
// 32x32 blocks at a time, each block row by row from its bitmap), so they need no list and no sort.
// What else makes a row or a cell appear (cell styles, heights, row styles, hidden intervals) is
// put in sorted lists once and merged in with cursors, so no cell or row costs a map lookup.

namespace vorpane {
namespace {

constexpr uint64_t kNoRow = std::numeric_limits<uint64_t>::max();

// Hidden-row intervals merged and sorted, asked with ascending rows through one moving cursor.
class HiddenRows {
 public:
  explicit HiddenRows(const HiddenAxes* axes) {
    if (axes == nullptr) return;
    std::vector<AxisInterval> sorted = axes->rows;
    std::sort(sorted.begin(), sorted.end(), [](const AxisInterval& a, const AxisInterval& b) { return a.first < b.first; });
    for (const AxisInterval& i : sorted) {
      if (!intervals_.empty() && i.first <= intervals_.back().last) {
        intervals_.back().last = std::max(intervals_.back().last, i.last);
      } else {
        intervals_.push_back(i);
      }
    }
  }
  bool contains(uint64_t row) {
    skip_below(row);
    return next_ < intervals_.size() && intervals_[next_].first <= row;
  }
  // The first hidden row at or after `row`, or kNoRow.
  uint64_t first_from(uint64_t row) {
    skip_below(row);
    // An interval whose first lies past its last hides nothing.
    while (next_ < intervals_.size() && intervals_[next_].first > intervals_[next_].last) ++next_;
    if (next_ == intervals_.size()) return kNoRow;
    return std::max<uint64_t>(row, intervals_[next_].first);
  }

 private:
  void skip_below(uint64_t row) {
    while (next_ < intervals_.size() && intervals_[next_].last < row) ++next_;
  }
  std::vector<AxisInterval> intervals_;
  size_t next_ = 0;
};

// A map keyed by row as a list sorted by row, read with ascending rows through a cursor.
template <class V>
class RowList {
 public:
  explicit RowList(const FlatMap<uint32_t, V>* map) {
    if (map == nullptr) return;
    items_.assign(map->begin(), map->end());
    std::sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // The value of the row; rows must be asked in ascending order.
  const V* find(uint64_t row) {
    while (next_ < items_.size() && items_[next_].first < row) ++next_;
    return next_ < items_.size() && items_[next_].first == row ? &items_[next_].second : nullptr;
  }
  [[nodiscard]] const std::vector<std::pair<uint32_t, V>>& items() const { return items_; }
  [[nodiscard]] bool empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<uint32_t, V>> items_;
  size_t next_ = 0;
};

// The outline and border attributes of a row's look.
char* put_row_look(char* p, const RowLook& look) {
  if (look.outline_level != 0) {
    p = put_text(p, " outlineLevel=\"");
    p = write_decimal(p, uint64_t{look.outline_level});
    *p++ = '"';
  }
  if (look.collapsed) p = put_text(p, " collapsed=\"1\"");
  if (look.thick_top) p = put_text(p, " thickTop=\"1\"");
  if (look.thick_bottom) p = put_text(p, " thickBot=\"1\"");
  return p;
}

struct StyledCell {
  uint64_t key = 0;  // row << 32 | column
  uint32_t style = 0;
};

// The bytes a cell element takes besides its formula text: the start tag with reference, style
// and type, the value element and the end tag.
constexpr size_t kCellRoom = 80 + kCellRefMaxSize + kDecimalMaxSize + kFloatTextMaxSize;
constexpr size_t kTypicalCellSize = 48;
constexpr size_t kRowHeadRoom = 128 + 3 * kDecimalMaxSize + kFloatTextMaxSize;

class RowWriter {
 public:
  RowWriter(const WorkbookState& wb, std::string_view key, const SharedStringIndex& strings,
            const WorksheetStyleMaps& replacements, CancellableOutput& out)
      : strings_(strings),
        recorded_(strings.cell_indexes(key)),
        out_(out),
        heights_(find_in(wb.row_heights, key)),
        looks_(find_in(wb.row_looks, key)),
        row_styles_(replacements.row_styles != nullptr ? replacements.row_styles : find_in(wb.row_style_indexes, key)),
        hidden_(find_in(wb.hidden_intervals, key)),
        listed_links_(wb.external_links != nullptr ? wb.external_links->links : 0),
        saved_link_numbers_(wb.external_links != nullptr ? saved_link_numbers(*wb.external_links)
                                                         : std::vector<uint32_t>{}),
        unlisted_link_formulas_(find_in(wb.unlisted_link_formulas, key)) {
    const CellKeyed<uint32_t>* cell_styles =
        replacements.cell_styles != nullptr ? replacements.cell_styles : find_in(wb.cell_style_indexes, key);
    if (cell_styles != nullptr) {
      styled_.reserve(cell_styles->size());
      for (const auto& [cell, style] : *cell_styles) {
        if (cell_grid::cell_key_row(cell) != 0 && cell_grid::cell_key_col(cell) != 0) styled_.push_back({cell, style});
      }
      sort_by_u64_key(styled_, [](const StyledCell& c) { return c.key; });
    }
    collect_line_styles(wb, key, replacements);
    // A data table's formula goes on the first cell of its range; row and column edits moved the
    // records with their cells, or let go of the tables they cut.
    const auto* tables = find_in(wb.data_tables, key);
    const auto* edits = find_in(wb.line_edits, key);
    if (tables != nullptr) {
      for (const DataTableRecord& table : *tables) {
        data_tables_.emplace_back(cell_grid::cell_key(table.ref.first_row, table.ref.first_col), &table);
      }
      std::sort(data_tables_.begin(), data_tables_.end());
      // One cell holds one formula element: of two tables that start on one cell, the first.
      data_tables_.erase(std::unique(data_tables_.begin(), data_tables_.end(),
                                     [](const auto& a, const auto& b) { return a.first == b.first; }),
                         data_tables_.end());
    }
    collect_array_formulas(wb, key, replacements.one_cell_arrays);
    collect_shared_formulas(wb, key, edits == nullptr || edits->empty());
    // The rows that appear without a stored cell, besides the hidden ones.
    extra_rows_.reserve(styled_.size() + data_tables_.size() + heights_.items().size() + looks_.items().size() +
                        row_styles_.items().size());
    for (const StyledCell& c : styled_) extra_rows_.push_back(cell_grid::cell_key_row(c.key));
    for (const auto& [cell, table] : data_tables_) extra_rows_.push_back(cell_grid::cell_key_row(cell));
    for (const auto& [row, height] : heights_.items()) extra_rows_.push_back(row);
    for (const auto& [row, look] : looks_.items()) extra_rows_.push_back(row);
    for (const auto& [row, style] : row_styles_.items()) extra_rows_.push_back(row);
    std::sort(extra_rows_.begin(), extra_rows_.end());
    extra_rows_.erase(std::unique(extra_rows_.begin(), extra_rows_.end()), extra_rows_.end());
  }

  // Writes the rows below `limit` that no stored cell makes appear.
  Result<void> write_rows_below(uint64_t limit) {
    for (;;) {
      while (next_extra_ < extra_rows_.size() && extra_rows_[next_extra_] < floor_) ++next_extra_;
      const uint64_t extra = next_extra_ < extra_rows_.size() ? extra_rows_[next_extra_] : kNoRow;
      const uint64_t row = std::min(extra, hidden_.first_from(floor_));
      if (row >= limit) return {};
      begin_row(static_cast<uint32_t>(row));
      if (auto ok = end_row(); !ok) return ok;
    }
  }

  // Starts the row element; every row after it must be greater.
  void begin_row(uint32_t row) {
    row_ = row;
    floor_ = uint64_t{row} + 1;
    if (!shared_groups_.empty()) [[unlikely]] enter_shared_formula_rows(row);
    line_.clear();
    char* p = line_.room(kRowHeadRoom);
    p = put_text(p, "<row r=\"");
    p = write_decimal(p, uint64_t{row});
    *p++ = '"';
    const RowLook* look = looks_.find(row);
    if (const double* height = heights_.find(row)) {
      // A height the source program measured (no customHeight) is written back so.
      p = put_text(p, look == nullptr || look->custom_height ? " customHeight=\"1\" ht=\"" : " ht=\"");
      p = write_float_text(p, *height);
      *p++ = '"';
    }
    if (const uint32_t* style = row_styles_.find(row)) {
      p = put_text(p, " s=\"");
      p = write_decimal(p, uint64_t{*style});
      p = put_text(p, "\" customFormat=\"1\"");
    }
    if (!line_rows_.empty()) [[unlikely]] {
      const uint32_t* line = line_rows_.find(row);
      row_line_style_ = line != nullptr ? std::optional(*line) : std::nullopt;
    }
    if (hidden_.contains(row)) p = put_text(p, " hidden=\"1\"");
    if (look != nullptr) p = put_row_look(p, *look);
    p = put_text(p, ">\n");
    line_.commit(p);
    while (next_styled_ < styled_.size() && cell_grid::cell_key_row(styled_[next_styled_].key) < row) ++next_styled_;
    while (next_table_ < data_tables_.size() && cell_grid::cell_key_row(data_tables_[next_table_].first) < row) {
      ++next_table_;
    }
  }

  // A stored cell of the row, columns ascending; `formula` is its formula text or nullptr.
  Result<void> cell(uint32_t col, const Value& value, const Value* formula) {
    const uint64_t key = cell_grid::cell_key(row_, col);
    // A formula that refers to a linked workbook the file does not carry (its links dropped, a link
    // the save leaves out, or a link number it never had) is written as its value: the file keeps
    // no reference to a link it lacks. A text the source file itself held so is written back as it
    // was. The links after one left out move down a number, and so do the references to them.
    std::optional<std::string> renumbered;
    if (formula != nullptr && formula->as_str().find('[') != std::string_view::npos) [[unlikely]] {
      SavedLinkFormula saved;
      if (!saved_link_numbers_.empty()) saved = formula_for_saved_links(formula->as_str(), saved_link_numbers_);
      if (saved.names_left_out_link ||
          (formula_highest_external_link(formula->as_str()) > listed_links_ &&
           !(unlisted_link_formulas_ != nullptr &&
             std::binary_search(unlisted_link_formulas_->begin(), unlisted_link_formulas_->end(), formula->as_str())))) {
        formula = nullptr;
      }
      renumbered = std::move(saved.text);
    }
    if (next_table_ < data_tables_.size()) [[unlikely]] {
      if (auto ok = write_unstored_tables_before(key); !ok) return ok;
    }
    const StyledCell* style = nullptr;
    for (; next_styled_ < styled_.size() && styled_[next_styled_].key <= key; ++next_styled_) {
      const StyledCell& c = styled_[next_styled_];
      if (c.key == key) {
        style = &c;
      } else {
        write_style_only(c);
      }
    }
    array_formula_ = nullptr;
    if (formula != nullptr && !array_formulas_.empty()) [[unlikely]] {
      const auto at = std::lower_bound(array_formulas_.begin(), array_formulas_.end(), key,
                                       [](const ArrayFormulaOut& a, uint64_t k) { return a.key < k; });
      if (at != array_formulas_.end() && at->key == key) array_formula_ = &*at;
    }
    shared_master_ = nullptr;
    shared_follower_ = nullptr;
    if (formula != nullptr && array_formula_ == nullptr && !open_shared_.empty()) [[unlikely]] {
      find_shared_formula(col, formula->as_str());
    }
    // Shared formulas are matched on the loaded texts, whose links the block's template names.
    if (formula != nullptr && renumbered) [[unlikely]] {
      renumbered_formula_ = Value::str(*renumbered);
      formula = &renumbered_formula_;
    }
    data_table_ = nullptr;
    if (next_table_ < data_tables_.size() && data_tables_[next_table_].first == key) [[unlikely]] {
      // A formula entered over the table's first cell takes its place.
      if (formula == nullptr) data_table_ = data_tables_[next_table_].second;
      ++next_table_;
    }
    StyledCell inherited;
    if (style == nullptr && (row_line_style_ || !column_line_styles_.empty())) [[unlikely]] {
      // A cell made in a formatted row or column carries the line's style as its own, as Excel
      // gives it on entry: in the file a cell without a style has the default one.
      const uint32_t column_style = column_line_styles_.empty() ? 0 : column_line_styles_[col];
      if (row_line_style_ || column_style != 0) {
        inherited = {key, row_line_style_ ? *row_line_style_ : column_style - 1};
        style = &inherited;
      }
    }
    return write_cell(col, &value, formula, style);
  }

  // The styled cells left in the row, then the end of the row, written out.
  Result<void> end_row() {
    if (next_table_ < data_tables_.size()) [[unlikely]] {
      if (auto ok = write_unstored_tables_before(cell_grid::cell_key(row_ + 1, 0)); !ok) return ok;
    }
    for (; next_styled_ < styled_.size() && cell_grid::cell_key_row(styled_[next_styled_].key) == row_; ++next_styled_) {
      write_style_only(styled_[next_styled_]);
    }
    line_.append("</row>\n");
    return out_.write(line_.view());
  }

 private:
  // The final indexes of the styled rows and columns, edited or loaded; a stored cell without a style
  // of its own in one of them takes it, as Excel gives a cell made in a formatted line the line's
  // style (in the file a cell without a style has the default one). A line of the default style
  // (index 0) gives nothing to take.
  void collect_line_styles(const WorkbookState& wb, std::string_view key, const WorksheetStyleMaps& replacements) {
    const FlatMap<uint32_t, uint32_t>* rows =
        replacements.row_styles != nullptr ? replacements.row_styles : find_in(wb.row_style_indexes, key);
    if (rows != nullptr && !rows->empty()) {
      FlatMap<uint32_t, uint32_t> styled;
      for (const auto& [row, style] : *rows) {
        if (style != 0) styled.insert_or_assign(row, style);
      }
      line_rows_ = RowList<uint32_t>(&styled);
    }
    const std::vector<ColumnStyleRun>* columns =
        replacements.column_styles != nullptr ? replacements.column_styles : find_in(wb.column_style_indexes, key);
    if (columns == nullptr || columns->empty()) return;
    column_line_styles_.assign(size_t{kMaxSheetCols} + 1, 0);
    for (const ColumnStyleRun& run : *columns) {
      if (run.style_index == 0) continue;
      for (uint32_t c = run.first_col; c <= std::min(run.last_col, kMaxSheetCols) && c != 0; ++c) {
        column_line_styles_[c] = run.style_index + 1;
      }
    }
  }

  // The first cells of data tables before `key` that hold no stored cell (a table saved without its
  // cached values), each with the style-only cells before it: the formula element keeps the table.
  Result<void> write_unstored_tables_before(uint64_t key) {
    static const Value no_value;
    while (next_table_ < data_tables_.size() && data_tables_[next_table_].first < key) {
      const uint64_t table_key = data_tables_[next_table_].first;
      const StyledCell* style = nullptr;
      for (; next_styled_ < styled_.size() && styled_[next_styled_].key <= table_key; ++next_styled_) {
        if (styled_[next_styled_].key == table_key) {
          style = &styled_[next_styled_];
        } else {
          write_style_only(styled_[next_styled_]);
        }
      }
      data_table_ = data_tables_[next_table_++].second;
      if (auto ok = write_cell(cell_grid::cell_key_col(table_key), &no_value, nullptr, style); !ok) return ok;
    }
    return {};
  }

  void write_style_only(const StyledCell& c) {
    char* p = line_.room(kCellRoom);
    p = put_text(p, "<c r=\"");
    p = write_cell_ref(p, row_, cell_grid::cell_key_col(c.key));
    p = put_text(p, "\" s=\"");
    p = write_decimal(p, uint64_t{c.style});
    p = put_text(p, "\"/>\n");
    line_.commit(p);
  }

  Result<void> write_cell(uint32_t col, const Value* value, const Value* formula, const StyledCell* style) {
    const Value* shown = written_cell_value(*value);
    if (shown == nullptr && formula == nullptr && style == nullptr && data_table_ == nullptr) return {};
    char* p = line_.room(kCellRoom);
    p = put_text(p, "<c r=\"");
    p = write_cell_ref(p, row_, col);
    *p++ = '"';
    if (style != nullptr) {
      p = put_text(p, " s=\"");
      p = write_decimal(p, uint64_t{style->style});
      *p++ = '"';
    }
    if (shown == nullptr && formula == nullptr && data_table_ == nullptr) {
      // A cell without a value keeps its formatting: the style-only form.
      line_.commit(put_text(p, "/>\n"));
      return {};
    }
    // The type attribute, and for the kinds whose value text is not computed below, that text.
    std::string_view fixed_text;
    uint64_t string_index = 0;
    if (shown != nullptr) {
      switch (shown->tag()) {
        case ValueTag::Float:
          // A cell cannot hold NaN or an infinity, and readers refuse such text: the error value instead.
          if (!std::isfinite(shown->as_float())) {
            p = put_text(p, " t=\"e\"");
            fixed_text = error_code_text(ErrorCode::Num);
          }
          break;
        case ValueTag::Str: {
          // The index is built from these cells just before the sheets are written; a text it lacks
          // would silently become another text, so the save stops instead.
          const std::optional<uint64_t> index = string_index_of(shown->as_str());
          if (!index) {
            return fail(fmt::format("internal error: the text of cell {} has no shared string", cell_a1_text(row_, col)));
          }
          string_index = *index;
          p = put_text(p, " t=\"s\"");
          break;
        }
        case ValueTag::Boolean:
          p = put_text(p, " t=\"b\"");
          fixed_text = shown->as_boolean() ? "1" : "0";
          break;
        case ValueTag::Error:
          p = put_text(p, " t=\"e\"");
          fixed_text = error_code_text(shown->as_error());
          break;
        default:
          break;
      }
    }
    if (array_formula_ != nullptr && array_formula_->dynamic) p = put_text(p, " cm=\"1\"");
    *p++ = '>';
    if (formula != nullptr) {
      line_.commit(p);
      // A loaded text is written as the file held it, its line breaks and spaces where they were; a
      // text typed with its "=" loses it and the white space around the whole, keeping what follows
      // the "=".
      std::string_view text = formula->as_str();
      if (const std::string_view typed = trim_unicode_whitespace(text); typed.starts_with('=')) {
        text = typed;
        while (text.starts_with('=')) text.remove_prefix(1);
      }
      if (array_formula_ != nullptr) {
        const CellRect& b = array_formula_->block;
        scratch_.assign("<f t=\"array\" ref=\"");
        scratch_ += cell_a1_text(b.first_row, b.first_col);
        if (!b.is_single_cell()) {
          scratch_ += ':';
          scratch_ += cell_a1_text(b.last_row, b.last_col);
        }
        scratch_ += "\">";
      } else if (shared_master_ != nullptr) {
        const CellRect& b = shared_master_->ref;
        scratch_.assign("<f t=\"shared\" ref=\"");
        scratch_ += cell_a1_text(b.first_row, b.first_col);
        if (!b.is_single_cell()) {
          scratch_ += ':';
          scratch_ += cell_a1_text(b.last_row, b.last_col);
        }
        fmt::format_to(std::back_inserter(scratch_), "\" si=\"{}\">", shared_master_->group);
      } else if (shared_follower_ != nullptr) {
        scratch_.clear();
        fmt::format_to(std::back_inserter(scratch_), "<f t=\"shared\" si=\"{}\"/>", shared_follower_->group);
      } else {
        scratch_.assign("<f>");
      }
      if (shared_follower_ == nullptr) {
        append_formula_xml_text(scratch_, text);
        scratch_ += "</f>";
      }
      line_.append(scratch_);
      p = line_.room(kCellRoom);
    } else if (data_table_ != nullptr) [[unlikely]] {
      line_.commit(p);
      line_.append("<f ");
      line_.append(data_table_->attributes);
      if (data_table_->text.empty()) {
        line_.append("/>");
      } else {
        scratch_.assign(">");
        append_formula_xml_text(scratch_, data_table_->text);
        scratch_ += "</f>";
        line_.append(scratch_);
      }
      p = line_.room(kCellRoom);
    }
    if (shown != nullptr) {
      p = put_text(p, "<v>");
      switch (shown->tag()) {
        case ValueTag::Integer:
          p = write_decimal(p, shown->as_integer());
          break;
        case ValueTag::Date:
          p = write_decimal(p, shown->as_date());
          break;
        case ValueTag::Float:
          p = fixed_text.empty() ? write_float_text(p, shown->as_float()) : put_text(p, fixed_text);
          break;
        case ValueTag::Str:
          p = write_decimal(p, string_index);
          break;
        default:
          p = put_text(p, fixed_text);
          break;
      }
      p = put_text(p, "</v>");
    }
    line_.commit(put_text(p, "</c>\n"));
    return {};
  }

  // The array formulas of the sheet, by anchor: a spilled dynamic array over its block, a blocked
  // one over its anchor alone (as Excel keeps a #SPILL! formula), and a file's array formula over
  // its fixed block. A formula shown as its first element is written as a plain one.
  void collect_array_formulas(const WorkbookState& wb, std::string_view key, const std::vector<uint64_t>* one_cell) {
    const SheetCells* cells = find_sheet_cells(wb, key);
    if (cells == nullptr || cells->formula_count() == 0) return;
    const auto add = [&](const PerSheet<Cow<SpillAnchorMap>>& records, bool dynamic, bool whole_block) {
      const auto found = records.find(key);
      if (found == records.end() || !found->second) return;
      for (const auto& [anchor, rect] : *found->second) {
        if (rect.anchor_row == 0 || rect.anchor_col == 0 || !cells->has_formula(rect.anchor_row, rect.anchor_col)) continue;
        const FormulaArrayKind kind = cells->formula_array_kind(rect.anchor_row, rect.anchor_col);
        if (dynamic != (kind == FormulaArrayKind::Spills)) continue;
        CellRect block{rect.anchor_row, rect.anchor_col, rect.anchor_row, rect.anchor_col};
        if (whole_block && rect.rows > 0 && rect.cols > 0) {
          block.last_row = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rect.anchor_row} + rect.rows - 1, kMaxSheetRows));
          block.last_col = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rect.anchor_col} + rect.cols - 1, kMaxSheetCols));
        }
        array_formulas_.push_back(ArrayFormulaOut{anchor, block, dynamic});
      }
    };
    add(wb.formula.spill_anchors, true, true);
    add(wb.formula.blocked_spills, true, false);
    add(wb.formula.array_formulas, false, true);
    if (one_cell != nullptr) {
      for (const uint64_t cell : *one_cell) {
        const uint32_t row = cell_grid::cell_key_row(cell);
        const uint32_t col = cell_grid::cell_key_col(cell);
        array_formulas_.push_back(ArrayFormulaOut{cell, CellRect{row, col, row, col}, true});
      }
    }
    std::sort(array_formulas_.begin(), array_formulas_.end(),
              [](const ArrayFormulaOut& a, const ArrayFormulaOut& b) { return a.key < b.key; });
  }

  // The loaded shared formulas to write back as such. Once rows or columns have moved, or the master
  // holds another text or is written as an array formula, the block is written as plain formulas.
  void collect_shared_formulas(const WorkbookState& wb, std::string_view key, bool unmoved) {
    const auto* groups = find_in(wb.shared_formulas, key);
    const SheetCells* cells = find_sheet_cells(wb, key);
    if (groups == nullptr || !unmoved || cells == nullptr) return;
    for (const SharedFormulaRecord& group : *groups) {
      const std::optional<std::string_view> master = cells->formula_at(group.ref.first_row, group.ref.first_col);
      if (!master || *master != group.master_text) continue;
      const uint64_t master_key = cell_grid::cell_key(group.ref.first_row, group.ref.first_col);
      const auto array = std::lower_bound(array_formulas_.begin(), array_formulas_.end(), master_key,
                                          [](const ArrayFormulaOut& a, uint64_t k) { return a.key < k; });
      if (array != array_formulas_.end() && array->key == master_key) continue;
      Result<SharedFormulaTemplate> moved = SharedFormulaTemplate::build(group.master_text);
      if (!moved) continue;
      shared_groups_.push_back(SharedFormulaOut{&group, std::move(*moved)});
    }
    // By master cell, then group: of two groups that start on one cell only the first is written
    // as a group, since the cell can be the master of one alone.
    std::sort(shared_groups_.begin(), shared_groups_.end(), [](const SharedFormulaOut& a, const SharedFormulaOut& b) {
      const CellRect& x = a.record->ref;
      const CellRect& y = b.record->ref;
      return std::tie(x.first_row, x.first_col, a.record->group) < std::tie(y.first_row, y.first_col, b.record->group);
    });
    shared_groups_.erase(std::unique(shared_groups_.begin(), shared_groups_.end(),
                                     [](const SharedFormulaOut& a, const SharedFormulaOut& b) {
                                       return a.record->ref.first_row == b.record->ref.first_row &&
                                              a.record->ref.first_col == b.record->ref.first_col;
                                     }),
                         shared_groups_.end());
  }

  // Keeps open_shared_ to the groups whose block spans `row` (rows come in ascending order).
  void enter_shared_formula_rows(uint32_t row) {
    std::erase_if(open_shared_, [row](const SharedFormulaOut* g) { return g->record->ref.last_row < row; });
    for (; next_shared_ < shared_groups_.size() && shared_groups_[next_shared_].record->ref.first_row <= row; ++next_shared_) {
      if (shared_groups_[next_shared_].record->ref.last_row >= row) open_shared_.push_back(&shared_groups_[next_shared_]);
    }
  }

  // Whether the formula at (row_, col) is the master of an open group, or one of its followers: a
  // cell of the block whose formula is still the master's moved by the cell's offset. Blocks may
  // overlap (a file writes each group's ref as the box around its cells), so every open group is
  // asked: a cell that starts a group is that group's master whatever other block it lies in, so
  // that no follower is written whose master is not.
  void find_shared_formula(uint32_t col, std::string_view formula) {
    const SharedFormulaRecord* follower = nullptr;
    for (const SharedFormulaOut* g : open_shared_) {
      const CellRect& b = g->record->ref;
      if (col < b.first_col || col > b.last_col) continue;
      if (row_ == b.first_row && col == b.first_col) {
        shared_master_ = g->record;
        return;
      }
      if (follower == nullptr &&
          g->moved.shifted(int64_t{row_} - b.first_row, int64_t{col} - b.first_col) == formula) {
        follower = g->record;
      }
    }
    shared_follower_ = follower;
  }

  // The next text cell's index as the numbering recorded it, when it is this very text; else the
  // index looked up. Text cells come in the order the numbering walked them.
  std::optional<uint64_t> string_index_of(std::string_view text) {
    if (recorded_ != nullptr && next_recorded_ < recorded_->size()) {
      const uint64_t index = (*recorded_)[next_recorded_++];
      if (index < strings_.size() && strings_.texts()[index] == text) return index;
    }
    return strings_.find(text);
  }

  const SharedStringIndex& strings_;
  const std::vector<uint64_t>* recorded_;
  size_t next_recorded_ = 0;
  CancellableOutput& out_;
  RowList<double> heights_;
  RowList<RowLook> looks_;
  RowList<uint32_t> row_styles_;
  RowList<uint32_t> line_rows_{nullptr};     // edited rows -> their index
  std::optional<uint32_t> row_line_style_;  // the current row's, when it is one of them
  std::vector<uint32_t> column_line_styles_;  // by column: an edited column's index + 1, else 0
  HiddenRows hidden_;
  uint32_t listed_links_ = 0;  // the links the loaded file listed, numbered from 1
  // The number each listed link has in the saved file (0 for one left out); empty when all are kept.
  std::vector<uint32_t> saved_link_numbers_;
  Value renumbered_formula_;  // the text written for the current cell, when its links moved
  const std::vector<std::string>* unlisted_link_formulas_;  // sorted, or null
  std::vector<StyledCell> styled_;  // by key, rows and columns from 1
  size_t next_styled_ = 0;
  // The first cells of the sheet's data tables (cell key, attribute text of the formula), sorted,
  // and the one of the cell being written.
  std::vector<std::pair<uint64_t, const DataTableRecord*>> data_tables_;
  size_t next_table_ = 0;
  const DataTableRecord* data_table_ = nullptr;
  // The file's shared formulas whose master cell still holds the master's text, by the first row of
  // their block; the ones whose block spans the current row; and, for the cell being written, the
  // group it is the master or a follower of.
  struct SharedFormulaOut {
    const SharedFormulaRecord* record = nullptr;
    SharedFormulaTemplate moved;
  };
  std::vector<SharedFormulaOut> shared_groups_;
  size_t next_shared_ = 0;
  std::vector<const SharedFormulaOut*> open_shared_;
  const SharedFormulaRecord* shared_master_ = nullptr;
  const SharedFormulaRecord* shared_follower_ = nullptr;
  struct ArrayFormulaOut {
    uint64_t key = 0;  // the anchor's cell key
    CellRect block;
    bool dynamic = false;  // flagged through the cell metadata part
  };
  std::vector<ArrayFormulaOut> array_formulas_;  // by key
  const ArrayFormulaOut* array_formula_ = nullptr;
  std::vector<uint32_t> extra_rows_;  // ascending, each once
  size_t next_extra_ = 0;
  uint64_t floor_ = 0;  // every row below it is written
  uint32_t row_ = 0;
  RowText line_;
  std::string scratch_;
};

}  // namespace

Result<void> write_worksheet_rows(const WorkbookState& wb, std::string_view key, const SharedStringIndex& strings,
                                  const WorksheetStyleMaps& replacements, CancellableOutput& out) {
  const SheetCells* cells = find_sheet_cells(wb, key);
  if (cells == nullptr) return {};
  // A written cell takes some 30 to 50 bytes: room for the usual sheet at once.
  out.expect_more(cells->size() * kTypicalCellSize);
  RowWriter writer(wb, key, strings, replacements, out);
  Result<void> result;
  bool in_row = false;
  uint32_t current = 0;
  const bool through = for_each_cell_in_block_row_order(
      *cells, [&](uint32_t row, uint32_t col, const Value& value, const Value* formula) {
        // Row 0 and column 0 come last in their order: nothing of them is written.
        if (row == 0 || col == 0) return true;
        if (!in_row || row != current) {
          if (in_row && !(result = writer.end_row())) return false;
          if (result = writer.write_rows_below(row); !result) return false;
          writer.begin_row(row);
          in_row = true;
          current = row;
        }
        result = writer.cell(col, value, formula);
        return result.has_value();
      });
  if (!through) return result;
  if (in_row) {
    if (auto ok = writer.end_row(); !ok) return ok;
  }
  return writer.write_rows_below(kNoRow);
}

}  // namespace vorpane
