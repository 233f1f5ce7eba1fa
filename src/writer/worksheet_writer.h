// The worksheet part of a saved package, regenerated in full from one sheet of the model: columns,
// rows and cells, merges, the autofilter and data validations, with the root start tag and a fixed
// set of source elements carried verbatim. Every piece goes through the cancellable output, so a
// cancelled save stops at the next write.
#pragma once

#include "formula/external_link_numbers.h"

#include "types/result.h"
#include "workbook/workbook_state.h"
#include "writer/cancellable_output.h"
#include "writer/shared_strings_writer.h"

#include "types/flat_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// The texts of a sheet's source worksheet part that travel verbatim into its regenerated part;
// every field is empty for a sheet without a source part. Each is written, when given, where the
// worksheet schema puts it.
struct SourceSheetFragments {
  std::vector<std::string> conditional_formats;  // conditionalFormatting elements in document order
  std::vector<std::string> hyperlinks;           // hyperlink tags
  std::optional<std::string> root_attributes;    // attribute text of the worksheet start tag
  std::optional<std::string> sheet_pr;
  std::optional<std::string> sheet_views;
  std::optional<std::string> sheet_format_pr;
  std::optional<std::string> auto_filter;
  std::optional<std::string> sort_state;  // the sheet's own, beside its autoFilter, moved by its line edits
  std::optional<std::string> phonetic_pr;
  std::optional<std::string> data_validations;
  std::optional<std::string> page_margins;
  std::optional<std::string> page_setup;
  std::optional<std::string> table_parts;
  std::optional<std::string> drawing;
  std::optional<std::string> legacy_drawing;
  // Carried so that a loaded sheet saved without edits keeps its protection, printing settings and
  // the features only an extension list holds (data bars, icon sets, x14 validations, sparklines).
  std::optional<std::string> sheet_protection;
  std::optional<std::string> protected_ranges;
  std::optional<std::string> print_options;
  std::optional<std::string> header_footer;
  std::optional<std::string> row_breaks;
  std::optional<std::string> col_breaks;
  std::optional<std::string> ignored_errors;
  std::optional<std::string> ext_lst;
  // The other elements a loaded sheet may hold, so that nothing it was loaded with is lost: its
  // calculation settings, what-if scenarios, consolidation sources, custom views, custom
  // properties, watched cells, smart tags, header and footer drawings, background picture, embedded
  // objects, form and ActiveX controls and web publishing items. `controls` is carried with the
  // compatibility wrapper it was written in.
  std::optional<std::string> sheet_calc_pr;
  std::optional<std::string> scenarios;
  std::optional<std::string> data_consolidate;
  std::optional<std::string> custom_sheet_views;
  std::optional<std::string> custom_properties;
  std::optional<std::string> cell_watches;
  std::optional<std::string> smart_tags;
  std::optional<std::string> legacy_drawing_hf;
  std::optional<std::string> drawing_hf;
  std::optional<std::string> picture;
  std::optional<std::string> ole_objects;
  std::optional<std::string> controls;
  std::optional<std::string> web_publish_items;
  // The link numbers of the saved file, which the validations rebuilt from the model follow as the
  // carried texts above already do; none when the save renumbers no link.
  const SavedLinkNumbers* saved_links = nullptr;
};

// Style indexes the style passes computed, in place of the ones the model holds for the sheet.
struct WorksheetStyleMaps {
  const CellKeyed<uint32_t>* cell_styles = nullptr;                       // cell key -> cellXfs index
  const FlatMap<uint32_t, uint32_t>* row_styles = nullptr;    // row -> cellXfs index
  const std::vector<ColumnStyleRun>* column_styles = nullptr;
  // The sheet's one-cell formulas saved flagged as dynamic arrays (one_cell_array_formulas).
  const std::vector<uint64_t>* one_cell_arrays = nullptr;
};

// Where the rows of a written worksheet part lie: the offsets (in the bytes written to the output)
// of the first byte after the sheetData start tag and of its end tag.
struct WorksheetRowsSpan {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// Writes the whole worksheet part of the sheet; the first write error ends it and is returned.
// `rows`, when given, receives where the rows went.
Result<void> write_worksheet_part(const WorkbookState& wb, std::string_view sheet_key,
                                  const SharedStringIndex& strings, const SourceSheetFragments& fragments,
                                  const WorksheetStyleMaps& replacements, CancellableOutput& out,
                                  WorksheetRowsSpan* rows = nullptr);

}  // namespace vorpane
