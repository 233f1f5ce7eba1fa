/*
 * Streams one sheet as worksheet XML in a single forward pass, in the element order the worksheet
 * schema fixes. Columns, rows, merges and, where edited, the autofilter and validations are built
 * from the model; the other elements are carried source texts passed straight through. Column data
 * goes through a cut-and-paint step first, because hidden intervals, widths and styles arrive as
 * independent range lists that may overlap. Each write's result is tested before the next one
 * starts, so a failure leaves a truncated part in the output and the error goes back to the
 * caller.
 */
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
#include "writer/part_link_numbers.h"
#include "writer/worksheet_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

namespace vorpane {
namespace {

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kDefaultWorksheetRoot =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n";

Result<void> write_line(CancellableOutput& out, std::string_view text) {
  if (auto ok = out.write(text); !ok) return ok;
  return out.write("\n");
}

// An absent fragment writes nothing, not even a line break, so callers can pass every optional
// element through here without testing it.
Result<void> write_fragment(CancellableOutput& out, const std::optional<std::string>& fragment) {
  if (!fragment) return {};
  return write_line(out, *fragment);
}

// What one col element will say. The sources set different fields (hidden intervals the flag,
// width runs the width and look, style runs the style), so the order in which the sources are
// painted does not matter.
struct ColumnRecord {
  std::optional<double> width;
  ColumnLook look;
  bool hidden = false;
  std::optional<uint32_t> style;
};

// Column ranges of several sources (hidden intervals, widths, styles) as disjoint records: where
// ranges overlap they are cut at every range's bounds and each piece gathers the attributes of the
// ranges holding it, since a file whose <col> records overlap is refused by the programs that open
// it. Ranges that do not overlap come out as they were recorded.
class ColumnPieces {
 public:
  // Column numbers start at 1, so a range from 0 or with its ends reversed is dropped; paint must
  // apply the same test. The end is stored exclusive and in 64 bits, so a range ending at the
  // largest uint32_t does not wrap to 0.
  void add_bounds(uint32_t first, uint32_t last) {
    if (first == 0 || first > last) return;
    bounds_.push_back(first);
    bounds_.push_back(uint64_t{last} + 1);
  }
  // Must run after the last add_bounds and before the first paint: the binary search needs sorted
  // bounds, and a duplicate bound would make a piece that ends before it starts.
  void cut() {
    std::sort(bounds_.begin(), bounds_.end());
    bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());
  }
  // f(record) for every piece of first..last.
  template <class F>
  void paint(std::map<std::pair<uint32_t, uint32_t>, ColumnRecord>& records, uint32_t first, uint32_t last, F&& f) {
    // Ranges painted here must have been given to add_bounds, so that the search lands exactly on
    // `first`. Hidden 2..5 and a width on 4..8 give bounds 2, 4, 6, 9: the first paints pieces
    // 2..3 and 4..5, the second 4..5 and 6..8, and 4..5 gathers both. A gap between ranges is also
    // a piece between bounds, but no range paints it, so it gets no record.
    if (first == 0 || first > last) return;
    for (auto at = std::lower_bound(bounds_.begin(), bounds_.end(), uint64_t{first});
         at + 1 < bounds_.end() && *at <= last; ++at) {
      f(records[{static_cast<uint32_t>(*at), static_cast<uint32_t>(*(at + 1) - 1)}]);
    }
  }

 private:
  std::vector<uint64_t> bounds_;
};

Result<void> write_columns(const WorkbookState& wb, std::string_view key, const WorksheetStyleMaps& replacements,
                           CancellableOutput& out) {
  const HiddenAxes* hidden = find_in(wb.hidden_intervals, key);
  const auto* widths = find_in(wb.column_widths, key);
  // A replacement list wins whole over the model's, even when it is empty; the two are not merged.
  const std::vector<ColumnStyleRun>* styles =
      replacements.column_styles != nullptr ? replacements.column_styles : find_in(wb.column_style_indexes, key);
  ColumnPieces pieces;
  if (hidden != nullptr) {
    for (const AxisInterval& i : hidden->cols) pieces.add_bounds(i.first, i.last);
  }
  if (widths != nullptr) {
    for (const ColumnWidthRun& w : *widths) pieces.add_bounds(w.first_col, w.last_col);
  }
  if (styles != nullptr) {
    for (const ColumnStyleRun& r : *styles) pieces.add_bounds(r.first_col, r.last_col);
  }
  pieces.cut();
  std::map<std::pair<uint32_t, uint32_t>, ColumnRecord> records;
  if (hidden != nullptr) {
    for (const AxisInterval& i : hidden->cols) pieces.paint(records, i.first, i.last, [](ColumnRecord& r) { r.hidden = true; });
  }
  // Painted last to first: where ranges of one source overlap, the first in list order holds, as a
  // column's style is looked up.
  if (widths != nullptr) {
    for (auto w = widths->rbegin(); w != widths->rend(); ++w) {
      pieces.paint(records, w->first_col, w->last_col, [&](ColumnRecord& r) {
        // A run without a width still passes on its look (best fit, outline level, collapsed) and
        // leaves the record's width as it was.
        if (w->look.has_width) r.width = w->width;
        r.look = w->look;
      });
    }
  }
  if (styles != nullptr) {
    // With styles 1..10 = 3 listed before 4..6 = 7, piece 4..6 is painted 7 first and then
    // overwritten with 3.
    for (auto s = styles->rbegin(); s != styles->rend(); ++s) {
      pieces.paint(records, s->first_col, s->last_col, [&](ColumnRecord& r) { r.style = s->style_index; });
    }
  }
  // The schema wants at least one col inside cols, so the wrapper is left out when nothing was
  // painted.
  if (records.empty()) return {};
  if (auto ok = out.write("<cols>\n"); !ok) return ok;
  // The map is ordered by first column and the pieces are disjoint, which gives the ascending
  // order the file needs. Neighbouring pieces with equal attributes stay separate records.
  for (const auto& [range, record] : records) {
    const ColumnLook& look = record.look;
    std::string attributes;
    if (record.width) {
      if (look.custom_width) attributes += " customWidth=\"1\"";
      attributes += " width=\"" + float_text(*record.width) + "\"";
    }
    if (look.best_fit) attributes += " bestFit=\"1\"";
    if (record.style) attributes += fmt::format(" style=\"{}\"", *record.style);
    if (record.hidden) attributes += " hidden=\"1\"";
    if (look.outline_level != 0) attributes += fmt::format(" outlineLevel=\"{}\"", look.outline_level);
    if (look.collapsed) attributes += " collapsed=\"1\"";
    if (auto ok = out.print("<col min=\"{}\" max=\"{}\"{}/>\n", range.first, range.second, attributes); !ok) {
      return ok;
    }
  }
  return out.write("</cols>\n");
}

Result<void> write_merges(const WorkbookState& wb, std::string_view key, CancellableOutput& out) {
  const auto* merges = find_in(wb.merged_ranges, key);
  // As with cols, an empty mergeCells element would break the schema.
  if (merges == nullptr || merges->empty()) return {};
  if (auto ok = out.print("<mergeCells count=\"{}\">\n", merges->size()); !ok) return ok;
  for (const CellRect& rect : *merges) {
    if (auto ok = out.print("<mergeCell ref=\"{}\"/>\n", range_a1_text(rect)); !ok) return ok;
  }
  return out.write("</mergeCells>\n");
}

// The view borrows the fragment's string, so it is good only while the fragments live.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

Result<void> write_worksheet_part(const WorkbookState& wb, std::string_view sheet_key,
                                  const SharedStringIndex& strings, const SourceSheetFragments& fragments,
                                  const WorksheetStyleMaps& replacements, CancellableOutput& out,
                                  WorksheetRowsSpan* rows) {
  // The per-sheet lookups below and write_worksheet_rows expect the lower-cased key.
  const SheetKey key = unicode_to_lower(sheet_key);
  const SourceSheetFragments& f = fragments;
  if (auto ok = out.write(kXmlDeclaration); !ok) return ok;
  // The source's root attributes hold its namespace declarations; carried fragments may use those
  // prefixes, which the default root does not declare.
  if (f.root_attributes) {
    if (auto ok = out.print("<worksheet {}>\n", *f.root_attributes); !ok) return ok;
  } else if (auto ok = out.write(kDefaultWorksheetRoot); !ok) {
    return ok;
  }
  for (const auto* fragment : {&f.sheet_pr, &f.sheet_views, &f.sheet_format_pr}) {
    if (auto ok = write_fragment(out, *fragment); !ok) return ok;
  }
  if (auto ok = write_columns(wb, key, replacements, out); !ok) return ok;
  if (auto ok = out.write("<sheetData>\n"); !ok) return ok;
  // Taken right after the start tag's line and, below, right before the end tag. The package
  // writer cuts this span out and checks the rest for well-formedness, so both sheetData tags must
  // stay outside it.
  if (rows != nullptr) rows->begin = out.bytes_written();
  if (auto ok = write_worksheet_rows(wb, key, strings, replacements, out); !ok) return ok;
  if (rows != nullptr) rows->end = out.bytes_written();
  if (auto ok = out.write("</sheetData>\n"); !ok) return ok;
  for (const auto* fragment : {&f.sheet_calc_pr, &f.sheet_protection, &f.protected_ranges, &f.scenarios}) {
    if (auto ok = write_fragment(out, *fragment); !ok) return ok;
  }
  // For an edited sheet the source text is only an input to the rebuilt element; if the rebuild
  // gives nothing, no autofilter is written, and the source's is not used in its place.
  if (wb.autofilter_changed_sheets.contains(key)) {
    if (auto ok = write_fragment(out, sheet_autofilter_xml(wb, key, view_of(f.auto_filter))); !ok) return ok;
  } else if (auto ok = write_fragment(out, f.auto_filter); !ok) {
    return ok;
  }
  for (const auto* fragment : {&f.sort_state, &f.data_consolidate, &f.custom_sheet_views}) {
    if (auto ok = write_fragment(out, *fragment); !ok) return ok;
  }
  if (auto ok = write_merges(wb, key, out); !ok) return ok;
  if (auto ok = write_fragment(out, f.phonetic_pr); !ok) return ok;
  // Each conditionalFormatting is a direct child of the worksheet, so unlike the hyperlinks below
  // these get no wrapper.
  for (const std::string& format : f.conditional_formats) {
    if (auto ok = write_line(out, format); !ok) return ok;
  }
  if (wb.validation_edited_sheets.contains(key)) {
    std::optional<std::string> validations = write_data_validations_xml(wb, key, view_of(f.data_validations));
    // Only the rebuilt text is renumbered here; the carried text in the other branch had its link
    // numbers brought in line when the fragments were gathered.
    if (f.saved_links != nullptr) keep_saved_links_in(validations, *f.saved_links);
    if (auto ok = write_fragment(out, validations); !ok) return ok;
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
  // The list order is the schema's order for the tail of a worksheet, with extLst last; a new
  // element has to be inserted at its schema position, not appended.
  for (const auto* fragment :
       {&f.print_options, &f.page_margins, &f.page_setup, &f.header_footer, &f.row_breaks, &f.col_breaks,
        &f.custom_properties, &f.cell_watches, &f.ignored_errors, &f.smart_tags, &f.drawing, &f.legacy_drawing,
        &f.legacy_drawing_hf, &f.drawing_hf, &f.picture, &f.ole_objects, &f.controls, &f.web_publish_items,
        &f.table_parts, &f.ext_lst}) {
    if (auto ok = write_fragment(out, *fragment); !ok) return ok;
  }
  return out.write("</worksheet>\n");
}

}  // namespace vorpane
