// Pieces of a source package's workbook and worksheet parts that a save carries into the parts it
// regenerates: the root start tag's attributes (namespace declarations, ignorable prefixes), the
// hyperlink tags, and the elements of a loaded sheet that travel verbatim into its new worksheet
// part. Text-level scans over the part text; none of them fails.
#pragma once

#include "writer/save_plan.h"
#include "workbook/sheet_range_records.h"
#include "writer/worksheet_writer.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// The attribute text of the part's first start tag when its local name is `root_name` ("worksheet"
// finds "x:worksheet" too): trimmed, a trailing "/" left out; none when empty or another element
// comes first.
std::optional<std::string> root_start_tag_attributes(std::string_view part_text, std::string_view root_name);

// The root attributes with `xmlns:r` bound to the office document relationships namespace: kept
// when they bind it so, appended when there is no `xmlns:r`, its value replaced when it holds
// another (a Strict part's), since the writers put relationship references under that prefix. The
// other declarations stay, so that the prefixes of the carried elements stay declared. Never none.
std::optional<std::string> ensure_relationships_namespace(std::string_view root_attributes);

// The root attributes with the default namespace bound to the SpreadsheetML main namespace, since
// the writers put every element they write in no prefix: kept when `xmlns` holds it, appended when
// there is no `xmlns`, its value replaced when it holds another (a source root written
// `<x:worksheet xmlns:x="…">` would otherwise leave the written elements in no namespace).
std::string ensure_spreadsheet_namespace(std::string_view root_attributes);

// What a regenerated root carries of the source part's root start tag: root_start_tag_attributes,
// then ensure_relationships_namespace, then ensure_spreadsheet_namespace. None: write the default
// root. For the "worksheet" and the "workbook" roots alike.
std::optional<std::string> carried_root_attributes(std::string_view part_text, std::string_view root_name);

// True when the fragment's first start tag has an attribute whose name or local name is "id" (a
// relationship reference such as r:id).
bool has_relationship_id_attribute(std::string_view fragment);

// The hyperlink elements of the first `hyperlinks` element of a worksheet text, in document order,
// each exactly as written: a self-closing tag, or start tag through end tag when written with one.
// Those that refer to a relationship are left out unless `relationship_references_allowed`.
std::vector<std::string> collect_hyperlink_tags(std::string_view worksheet_text, bool relationship_references_allowed);

// The structural edits since load, as the workbook model records them.
struct StructureFlags {
  bool structure_changed = false;
  bool structure_rename_only = false;  // the latest structural edit was a sheet rename
};

// What a loaded sheet's regenerated worksheet part carries of its source part.
struct SheetFragmentSources {
  // The source worksheet text; none for a sheet without a (UTF-8) source part.
  std::optional<std::string_view> source_text;
  // The sheet has a source part and its relationships part is among the output parts.
  bool relationships_kept = false;
  std::string_view rels_path;  // the sheet's relationships part name
  const KeptRelationshipTexts& kept_relationships;
  const PassthroughSet& passthrough;
  StructureFlags structure;
  // `tablePart` elements referring to the tables this save adds to the sheet.
  std::span<const std::string> new_table_parts;
  // The sheet's row and column edits since load, which its hyperlinks, sort state and page breaks
  // follow.
  std::span<const LineEdit> line_edits;
  // The sheet's range records as the edits left them (carried_range_records).
  std::span<const SheetRangeRecord> range_records;
  // The sheets renamed since load (first name lower-cased -> current name), which a consolidation's
  // sources follow; none when no sheet was renamed.
  const TextMap<std::string>* sheet_renames = nullptr;
};

// The fragments of the sheet, each taken from the source root's own children outside its extension
// list (elements nested in a custom sheet view, a cell or the extension list are never taken):
// - root attributes (carried_root_attributes), sheetPr, sheetViews, sheetFormatPr, autoFilter,
//   phoneticPr, dataValidations, pageMargins, sheetProtection, printOptions and headerFooter;
//   pageSetup unless it refers to a relationship (printer settings);
// - hyperlinks, those with a relationship reference only when `relationships_kept`, moved by the
//   sheet's line edits (line_edit_replay.h);
// - drawing and legacyDrawing when `relationships_kept` and every relationship they reach lands on a
//   kept part (keep_drawing_reference, allowed whatever the structural edits);
// - rowBreaks and colBreaks moved by the sheet's line edits;
// - protectedRanges, ignoredErrors and the worksheet's own extLst with their range records as the
//   edits left them (carried_range_records); the extensions whose records are not followed only while
//   cell positions have not moved (no structural edit, or the latest was a rename), as they may hold
//   cell references the save cannot shift; an extLst that refers to relationships also needs them
//   kept and resolving;
// - sheetCalcPr as it is; scenarios (input cells and sqref), cellWatches and smartTags moved by the
//   line edits (line_edit_replay.h); dataConsolidate (its sources following sheet renames),
//   customSheetViews and webPublishItems only while cell positions have not moved, as their
//   references are not followed;
// - customProperties, legacyDrawingHF, drawingHF, picture, oleObjects and controls as drawing is,
//   the anchors of embedded objects and controls moved by the line edits (anchor_replay.h); an
//   element wrapped in mc:AlternateContent (controls, as Excel 2010 and later write them) is taken
//   by the element it offers, wrapper and all;
// - tableParts: the source element when `relationships_kept`; with new tables, the source
//   `tablePart` children (when `relationships_kept`) then the new ones, counted.
SourceSheetFragments source_sheet_fragments(const SheetFragmentSources& sources);

// What a sheet copied from a loaded one carries of its original's part (`origin_text`), taken as
// source_sheet_fragments takes a loaded sheet's own: the root attributes (the prefixes of the
// carried elements, its conditional formats' among them, stay declared) and every hyperlink with its
// ref moved by the copy's line edits, those referring to a relationship still naming the
// original's; and the copy's range records (`range_records`) put back into the original's
// containers, without the extensions they do not follow.
struct CopiedSheetRecords {
  std::optional<std::string> root_attributes;
  std::vector<std::string> hyperlinks;
  std::optional<std::string> protected_ranges;
  std::optional<std::string> ignored_errors;
  std::optional<std::string> ext_lst;
};
// The elements of a loaded sheet's part (`origin_text`) that a copy of the sheet goes without, by
// local name in the part's order: the drawing and legacy drawing (pictures, charts, shapes, form
// controls, comment boxes), the header and footer drawings, the background picture, embedded
// objects and controls. Their parts belong to the original; a copy's saved part names none of them.
std::vector<std::string> uncopied_sheet_objects(std::string_view origin_text);

CopiedSheetRecords copied_sheet_records(std::string_view origin_text, std::span<const LineEdit> line_edits,
                                        std::span<const SheetRangeRecord> range_records);

}  // namespace vorpane
