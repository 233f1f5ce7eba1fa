#include "writer/worksheet_writer.h"

#include "reader/xml/xml_part_text.h"
#include "types/address.h"
#include "types/coercion.h"
#include "types/error_code.h"
#include "types/unicode.h"
#include "types/unicode_case.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"
#include "writer/autofilter_xml.h"
#include "writer/cell_order.h"
#include "writer/data_validation_xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

namespace vorpane {
namespace {

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kDefaultRoot =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n";

template <class T>
const T* find_in(const PerSheet<T>& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

Result<void> write_line(CancellableOutput& out, std::string_view text) {
  if (auto ok = out.write(text); !ok) return ok;
  return out.write("\n");
}

Result<void> write_fragment(CancellableOutput& out, const std::optional<std::string>& fragment) {
  if (!fragment) return {};
  return write_line(out, *fragment);
}

struct ColumnRecord {
  std::optional<double> width;
  bool hidden = false;
  std::optional<uint32_t> style;
};

Result<void> write_columns(const WorkbookState& wb, std::string_view key, const WorksheetStyleMaps& replacements,
                           CancellableOutput& out) {
  // Keys are the ranges as recorded: overlapping ranges of different sources stay separate.
  std::map<std::pair<uint32_t, uint32_t>, ColumnRecord> records;
  if (const HiddenAxes* hidden = find_in(wb.hidden_intervals, key)) {
    for (const AxisInterval& i : hidden->cols) records[{i.first, i.last}].hidden = true;
  }
  if (const auto* widths = find_in(wb.column_widths, key)) {
    for (const ColumnWidthRun& w : *widths) records[{w.first_col, w.last_col}].width = w.width;
  }
  const std::vector<ColumnStyleRun>* styles =
      replacements.column_styles != nullptr ? replacements.column_styles : find_in(wb.column_style_indexes, key);
  if (styles != nullptr) {
    for (const ColumnStyleRun& s : *styles) records[{s.first_col, s.last_col}].style = s.style_index;
  }
  if (records.empty()) return {};
  if (auto ok = out.write("<cols>\n"); !ok) return ok;
  for (const auto& [range, record] : records) {
    std::string width = record.width ? " customWidth=\"1\" width=\"" + float_text(*record.width) + "\"" : "";
    std::string style = record.style ? fmt::format(" style=\"{}\"", *record.style) : "";
    if (auto ok = out.print("<col min=\"{}\" max=\"{}\"{}{}{}/>\n", range.first, range.second, width, style,
                            record.hidden ? " hidden=\"1\"" : "");
        !ok) {
      return ok;
    }
  }
  return out.write("</cols>\n");
}

struct WorkEntry {
  uint64_t key = 0;  // row << 32 | column; column 0 only makes the row appear
  const Value* value = nullptr;
  std::string_view formula;
  bool has_formula = false;
};

struct KeyedPosition {
  uint64_t key = 0;
  uint32_t position = 0;  // into the work list
};

// Hidden-row intervals merged and sorted, so ascending rows are tested with one moving cursor.
class HiddenRows {
 public:
  explicit HiddenRows(const HiddenAxes* axes) {
    if (axes == nullptr) return;
    intervals_ = axes->rows;
    std::sort(intervals_.begin(), intervals_.end(),
              [](const AxisInterval& a, const AxisInterval& b) { return a.first < b.first; });
    std::vector<AxisInterval> merged;
    for (const AxisInterval& i : intervals_) {
      if (!merged.empty() && i.first <= merged.back().last) {
        merged.back().last = std::max(merged.back().last, i.last);
      } else {
        merged.push_back(i);
      }
    }
    intervals_ = std::move(merged);
  }
  // Rows must be asked in ascending order.
  bool contains(uint32_t row) {
    while (next_ < intervals_.size() && intervals_[next_].last < row) ++next_;
    return next_ < intervals_.size() && intervals_[next_].first <= row;
  }

 private:
  std::vector<AxisInterval> intervals_;
  size_t next_ = 0;
};

// Appends the decimal text of an unsigned number.
void append_decimal(std::string& out, uint64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Appends "B7": column letters, then the row.
void append_cell_ref(std::string& out, uint32_t row, uint32_t col) {
  char letters[8];
  size_t n = 0;
  for (uint32_t c = col; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out += letters[--n];
  append_decimal(out, row);
}

// Cell elements appended to a row's text, which is reused from row to row, so a cell costs no
// allocation and the output takes one write per row.
class CellWriter {
 public:
  CellWriter(const SharedStringIndex& strings, std::string& line) : strings_(strings), line_(line) {}

  Result<void> write(uint32_t row, uint32_t col, const WorkEntry& entry, std::optional<uint32_t> style) {
    const Value* shown = entry.value != nullptr ? written_cell_value(*entry.value) : nullptr;
    if (shown == nullptr && !entry.has_formula && !style) return {};
    line_ += "<c r=\"";
    append_cell_ref(line_, row, col);
    line_ += '"';
    if (style) {
      line_ += " s=\"";
      append_decimal(line_, *style);
      line_ += '"';
    }
    if (shown == nullptr && !entry.has_formula) {
      // A cell without a value keeps its formatting: the style-only form.
      line_ += "/>\n";
      return {};
    }
    value_.clear();
    if (shown != nullptr) {
      line_ += value_text(*shown);
      // The index is built from these cells just before the sheets are written; a text it lacks
      // would silently become another text, so the save stops instead.
      if (missing_string_) {
        return fail(fmt::format("internal error: the text of cell {} has no shared string", cell_a1_text(row, col)));
      }
    }
    line_ += '>';
    if (entry.has_formula) {
      std::string_view text = trim_unicode_whitespace(entry.formula);
      while (text.starts_with('=')) text.remove_prefix(1);
      line_ += "<f>";
      append_xml_text(line_, text, XmlTextKind::Element);
      line_ += "</f>";
    }
    if (shown != nullptr) {
      line_ += "<v>";
      line_ += value_;
      line_ += "</v>";
    }
    line_ += "</c>\n";
    return {};
  }

 private:
  // Fills value_ and returns the type attribute.
  std::string_view value_text(const Value& v) {
    if (v.is_integer()) {
      char buf[24];
      const auto res = std::to_chars(buf, buf + sizeof buf, v.as_integer());
      value_.append(buf, res.ptr);
    } else if (v.is_date()) {
      char buf[24];
      const auto res = std::to_chars(buf, buf + sizeof buf, v.as_date());
      value_.append(buf, res.ptr);
    } else if (v.is_float()) {
      // A cell cannot hold NaN or an infinity, and readers refuse such text: the error value instead.
      if (!std::isfinite(v.as_float())) {
        value_ = error_code_text(ErrorCode::Num);
        return " t=\"e\"";
      }
      value_ += float_text(v.as_float());
    } else if (v.is_str()) {
      const std::optional<uint64_t> index = strings_.find(v.as_str());
      missing_string_ = !index;
      append_decimal(value_, index.value_or(0));
      return " t=\"s\"";
    } else if (v.is_boolean()) {
      value_ = v.as_boolean() ? "1" : "0";
      return " t=\"b\"";
    } else if (v.is_error()) {
      value_ = error_code_text(v.as_error());
      return " t=\"e\"";
    }
    return "";
  }

  const SharedStringIndex& strings_;
  std::string& line_;
  std::string value_;
  bool missing_string_ = false;
};

Result<void> write_rows(const WorkbookState& wb, std::string_view key, const SharedStringIndex& strings,
                        const WorksheetStyleMaps& replacements, CancellableOutput& out) {
  const SheetCells* cells = find_sheet_cells(wb, key);
  if (cells == nullptr) return {};
  const CellKeyed<uint32_t>* cell_styles =
      replacements.cell_styles != nullptr ? replacements.cell_styles : find_in(wb.cell_style_indexes, key);
  const FlatMap<uint32_t, uint32_t>* row_styles =
      replacements.row_styles != nullptr ? replacements.row_styles : find_in(wb.row_style_indexes, key);
  const HiddenAxes* hidden_axes = find_in(wb.hidden_intervals, key);
  const auto* heights = find_in(wb.row_heights, key);

  std::vector<WorkEntry> work;
  work.reserve(cells->size() + (cell_styles ? cell_styles->size() : 0) + (heights ? heights->size() : 0) +
               (row_styles ? row_styles->size() : 0));
  cells->for_each([&](uint32_t row, uint32_t col, const Value& value, const std::string_view* formula) {
    if (row == 0 || col == 0) return;
    work.push_back({cell_grid::cell_key(row, col), &value, formula ? *formula : std::string_view(), formula != nullptr});
  });
  if (cell_styles != nullptr) {
    for (const auto& [cell, style] : *cell_styles) {
      const uint32_t row = cell_grid::cell_key_row(cell);
      const uint32_t col = cell_grid::cell_key_col(cell);
      if (row != 0 && col != 0 && !cells->contains(row, col)) work.push_back({cell_grid::cell_key(row, col)});
    }
  }
  if (hidden_axes != nullptr) {
    for (const AxisInterval& i : hidden_axes->rows) {
      for (uint64_t row = i.first; row <= i.last; ++row) work.push_back({row << 32});
    }
  }
  if (heights != nullptr) {
    for (const auto& [row, height] : *heights) work.push_back({uint64_t{row} << 32});
  }
  if (row_styles != nullptr) {
    for (const auto& [row, style] : *row_styles) work.push_back({uint64_t{row} << 32});
  }
  // The order is sorted as small (key, position) pairs, not the entries themselves.
  std::vector<KeyedPosition> order(work.size());
  for (size_t i = 0; i < work.size(); ++i) order[i] = {work[i].key, static_cast<uint32_t>(i)};
  sort_by_u64_key(order, [](const KeyedPosition& p) { return p.key; });
  const auto entry = [&](size_t at) -> const WorkEntry& { return work[order[at].position]; };

  HiddenRows hidden(hidden_axes);
  std::string line;
  CellWriter cell_writer(strings, line);
  for (size_t at = 0; at < work.size();) {
    const uint32_t row = static_cast<uint32_t>(entry(at).key >> 32);
    line.assign("<row r=\"");
    append_decimal(line, row);
    line += '"';
    if (heights != nullptr) {
      if (const auto it = heights->find(row); it != heights->end()) {
        line += " customHeight=\"1\" ht=\"";
        line += float_text(it->second);
        line += '"';
      }
    }
    if (row_styles != nullptr) {
      if (const auto it = row_styles->find(row); it != row_styles->end()) {
        line += " s=\"";
        append_decimal(line, it->second);
        line += "\" customFormat=\"1\"";
      }
    }
    if (hidden.contains(row)) line += " hidden=\"1\"";
    line += ">\n";
    for (; at < work.size() && static_cast<uint32_t>(entry(at).key >> 32) == row; ++at) {
      const uint32_t col = static_cast<uint32_t>(entry(at).key);
      if (col == 0) continue;
      std::optional<uint32_t> style;
      if (cell_styles != nullptr) {
        if (const auto it = cell_styles->find(entry(at).key); it != cell_styles->end()) style = it->second;
      }
      if (auto ok = cell_writer.write(row, col, entry(at), style); !ok) return ok;
    }
    line += "</row>\n";
    if (auto ok = out.write(line); !ok) return ok;
  }
  return {};
}

Result<void> write_merges(const WorkbookState& wb, std::string_view key, CancellableOutput& out) {
  const auto* merges = find_in(wb.merged_ranges, key);
  if (merges == nullptr || merges->empty()) return {};
  if (auto ok = out.print("<mergeCells count=\"{}\">\n", merges->size()); !ok) return ok;
  for (const CellRect& rect : *merges) {
    if (auto ok = out.print("<mergeCell ref=\"{}\"/>\n", range_a1_text(rect)); !ok) return ok;
  }
  return out.write("</mergeCells>\n");
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

Result<void> write_worksheet_part(const WorkbookState& wb, std::string_view sheet_key,
                                  const SharedStringIndex& strings, const SourceSheetFragments& fragments,
                                  const WorksheetStyleMaps& replacements, CancellableOutput& out) {
  const SheetKey key = unicode_to_lower(sheet_key);
  const SourceSheetFragments& f = fragments;
  if (auto ok = out.write(kXmlDeclaration); !ok) return ok;
  if (f.root_attributes) {
    if (auto ok = out.print("<worksheet {}>\n", *f.root_attributes); !ok) return ok;
  } else if (auto ok = out.write(kDefaultRoot); !ok) {
    return ok;
  }
  for (const auto* fragment : {&f.sheet_pr, &f.sheet_views, &f.sheet_format_pr}) {
    if (auto ok = write_fragment(out, *fragment); !ok) return ok;
  }
  if (auto ok = write_columns(wb, key, replacements, out); !ok) return ok;
  if (auto ok = out.write("<sheetData>\n"); !ok) return ok;
  if (auto ok = write_rows(wb, key, strings, replacements, out); !ok) return ok;
  if (auto ok = out.write("</sheetData>\n"); !ok) return ok;
  for (const auto* fragment : {&f.sheet_protection, &f.protected_ranges}) {
    if (auto ok = write_fragment(out, *fragment); !ok) return ok;
  }
  if (wb.autofilter_changed_sheets.contains(key)) {
    if (auto ok = write_fragment(out, sheet_autofilter_xml(wb, key, view_of(f.auto_filter))); !ok) return ok;
  } else if (auto ok = write_fragment(out, f.auto_filter); !ok) {
    return ok;
  }
  if (auto ok = write_merges(wb, key, out); !ok) return ok;
  if (auto ok = write_fragment(out, f.phonetic_pr); !ok) return ok;
  for (const std::string& format : f.conditional_formats) {
    if (auto ok = write_line(out, format); !ok) return ok;
  }
  if (wb.validation_edited_sheets.contains(key)) {
    if (auto ok = write_fragment(out, write_data_validations_xml(wb, key, view_of(f.data_validations))); !ok) {
      return ok;
    }
  } else if (auto ok = write_fragment(out, f.data_validations); !ok) {
    return ok;
  }
  if (!f.hyperlinks.empty()) {
    if (auto ok = out.write("<hyperlinks>\n"); !ok) return ok;
    for (const std::string& link : f.hyperlinks) {
      if (auto ok = write_line(out, link); !ok) return ok;
    }
    if (auto ok = out.write("</hyperlinks>\n"); !ok) return ok;
  }
  for (const auto* fragment : {&f.print_options, &f.page_margins, &f.page_setup, &f.header_footer, &f.row_breaks,
                               &f.col_breaks, &f.ignored_errors, &f.drawing, &f.legacy_drawing, &f.table_parts,
                               &f.ext_lst}) {
    if (auto ok = write_fragment(out, *fragment); !ok) return ok;
  }
  return out.write("</worksheet>\n");
}

}  // namespace vorpane
