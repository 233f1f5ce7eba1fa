// The record lists a styles pass works on (fonts, fills, borders, cell formats and cell style
// formats of xl/styles.xml, each an ordered list of element texts whose position is the record's
// index), the rewriting of their sections, and the order in which the passes visit the model.
#pragma once

#include "workbook/workbook_state.h"
#include "writer/styles/number_format_ids.h"

#include "types/flat_map.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// The stylesheet a package without xl/styles.xml starts from (428 bytes).
extern const std::string_view kDefaultStylesheet;

inline constexpr std::string_view kDefaultFont = "<font/>";
inline constexpr std::string_view kDefaultFill = "<fill><patternFill patternType=\"none\"/></fill>";
inline constexpr std::string_view kDefaultBorder = "<border><left/><right/><top/><bottom/><diagonal/></border>";
inline constexpr std::string_view kDefaultXf = "<xf/>";

// An ordered list of record texts with an index beside it, so finding a text costs a hash lookup and
// not a scan of a long cellXfs; the first of equal entries is the one found.
class StyleList {
 public:
  StyleList() = default;
  StyleList(StyleList&&) = default;
  StyleList& operator=(StyleList&&) = default;
  StyleList(const StyleList&) = delete;
  StyleList& operator=(const StyleList&) = delete;

  explicit StyleList(std::vector<std::string> texts);
  [[nodiscard]] size_t size() const { return texts_.size(); }
  [[nodiscard]] bool empty() const { return texts_.empty(); }
  // The entry at the index, or the fallback when the index is past the end.
  [[nodiscard]] std::string_view at_or(uint32_t index, std::string_view fallback) const {
    return index < texts_.size() ? std::string_view(texts_[index]) : fallback;
  }
  // The index of the first entry equal to the text, appending it when there is none.
  uint32_t find_or_append(std::string_view text);
  [[nodiscard]] const std::deque<std::string>& texts() const { return texts_; }

 private:
  std::deque<std::string> texts_;  // a deque keeps every text where the index's views point
  FlatMap<std::string_view, uint32_t> index_;
};

struct StyleLists {
  StyleList fonts;
  StyleList fills;
  StyleList borders;
  StyleList cell_xfs;
  StyleList cell_style_xfs;  // read only
  // Made when a record is given a number format; its new formats go into the numFmts section.
  std::optional<NumberFormatIds> number_formats;
};

// The xf children of the first cellXfs, "<xf/>" when there are none.
StyleList read_cell_xfs_list(std::string_view styles);
// The xf children of the first cellStyleXfs (no default entry).
StyleList read_cell_style_xfs_list(std::string_view styles);
// Fonts, fills, borders and cell formats, each empty list given its default entry.
StyleLists collect_style_lists(std::string_view styles);

// The cellXfs section rewritten from the list: in place of the first cellXfs element, else before
// "</styleSheet>".
std::string write_cell_xfs_section(std::string_view styles, const StyleList& cell_xfs);
// Fonts, fills, borders, then cellXfs rewritten; a missing section goes before the next section
// that is present.
std::string write_style_sections(std::string_view styles, const StyleLists& lists);

// `section` put in place of the first element named `local_name`, else before the first of the
// anchors present, else right after the styleSheet start tag when `after_root` is set; the text
// unchanged when there is no place for it.
std::string place_style_section(std::string_view styles, std::string_view local_name, std::string_view section,
                                std::span<const std::string_view> anchors, bool after_root = false);

using CellStyleIndexMap = PerSheet<CellKeyed<uint32_t>>;
using RowStyleIndexMap = PerSheet<FlatMap<uint32_t, uint32_t>>;
using ColumnStyleRangeMap = PerSheet<std::vector<ColumnStyleRun>>;

// The sheets whose cells have number-format, override or copy edits.
SheetKeySet edited_style_sheets(const WorkbookState& wb);
// A copy of `current`'s inner map for every edited sheet, empty where it has none.
CellStyleIndexMap cell_index_map_over_edited_sheets(const WorkbookState& wb, const CellStyleIndexMap& current);

// The keys of a per-sheet map whose inner map is not empty, in sheet order, then the keys the sheet
// order lacks sorted by bytes: equal workbooks give equal styles parts.
template <class Inner>
std::vector<SheetKey> sheets_in_order(const WorkbookState& wb, const PerSheet<Inner>& map) {
  std::vector<SheetKey> keys;
  for (const SheetKey& key : wb.sheet_order) {
    if (const auto it = map.find(key); it != map.end() && !it->second.empty()) keys.push_back(key);
  }
  std::vector<SheetKey> others;
  for (const auto& [key, inner] : map) {
    if (!inner.empty() && std::find(wb.sheet_order.begin(), wb.sheet_order.end(), key) == wb.sheet_order.end()) {
      others.push_back(key);
    }
  }
  std::sort(others.begin(), others.end());
  keys.insert(keys.end(), others.begin(), others.end());
  return keys;
}

// The entries of a map keyed by number (cell key, row or column) in ascending key order.
template <class Map>
std::vector<const typename Map::value_type*> entries_in_order(const Map& map) {
  std::vector<const typename Map::value_type*> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(&entry);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

}  // namespace vorpane
