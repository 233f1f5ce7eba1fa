#include "writer/source_fragments.h"

#include "writer/line_edit_replay.h"

#include "types/unicode_case.h"
#include "writer/anchor_replay.h"
#include "reader/xml/xml_set_attribute.h"

#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "writer/package_relationships.h"
#include "writer/range_records_xml.h"
#include "writer/relationship_references.h"
#include "writer/shared_strings_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

namespace vorpane {
namespace {

// The attribute text of a tag body: trimmed, one trailing '/' and the white space before it removed.
std::string_view attribute_text(std::string_view body) {
  body = xml_chars::trim(body);
  if (body.ends_with('/')) body = xml_chars::trim_end(body.substr(0, body.size() - 1));
  return body;
}

bool is_relationship_reference(const XmlAttribute& attribute) {
  return attribute.name == "id" || xml_local_name(attribute.name) == "id";
}

bool has_relationship_reference(std::span<const XmlAttribute> attributes) {
  return std::any_of(attributes.begin(), attributes.end(), is_relationship_reference);
}

// The first attribute named exactly `name`.
const XmlAttribute* attribute_named(std::span<const XmlAttribute> attributes, std::string_view name) {
  const auto it = std::find_if(attributes.begin(), attributes.end(),
                               [&](const XmlAttribute& attribute) { return attribute.name == name; });
  return it == attributes.end() ? nullptr : &*it;
}

// The local name of the element a compatibility wrapper (mc:AlternateContent) offers first: the
// first element of its first choice, or of its fallback. Excel 2010 and later write the sheet's
// controls so, and the wrapper travels with the element it holds, in that element's place.
std::string_view wrapped_element_name(std::string_view wrapper) {
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(wrapper, pos)) {
    pos = tag->end + 1;
    const std::string_view local = xml_local_name(tag->name);
    if (local != "AlternateContent" && local != "Choice" && local != "Fallback") return local;
  }
  return "AlternateContent";
}

// One child element of a part's root: its local name and the byte range of its outer text.
struct RootChild {
  std::string_view local_name;
  size_t start = 0;
  size_t end = 0;  // one past its last byte
};

// The children of the root element in document order, found with the tokenizer so that elements
// nested deeper (the print settings of a custom sheet view, a cell's or a rule's extension list,
// the x14 elements of the worksheet's own extension list) are never taken for the sheet's own. The
// cells are not tokenized: `sheetData` is skipped to its (last) end tag. A compatibility wrapper is
// listed under the name of the element it offers (wrapped_element_name). Markup the tokenizer
// refuses ends the list with the children complete before it.
std::vector<RootChild> root_children(std::string_view text) {
  std::vector<RootChild> children;
  XmlPullReader reader(text);
  auto tag_start = [&](std::string_view name, size_t marker) {
    return static_cast<size_t>(name.data() - text.data()) - marker;
  };
  auto consumed = [&] { return text.size() - reader.remaining.size(); };
  size_t depth = 0;
  RootChild open;
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    switch (event->kind) {
      case XmlEventKind::Start:
        if (depth == 1) {
          open = RootChild{xml_local_name(event->name), tag_start(event->name, 1), 0};
          if (open.local_name == "sheetData") {
            // Searched from the end: only the root's last children follow it, and cell text cannot
            // end it early.
            const size_t close_at = text.rfind(fmt::format("</{}>", event->name));
            if (close_at == std::string_view::npos || close_at < consumed()) return children;
            reader.remaining = text.substr(close_at);
          }
        }
        ++depth;
        break;
      case XmlEventKind::Empty:
        if (depth == 1) children.push_back({xml_local_name(event->name), tag_start(event->name, 1), consumed()});
        break;
      case XmlEventKind::End:
        if (depth <= 1) return children;  // the root's end tag
        --depth;
        if (depth == 1) {
          open.end = consumed();
          if (open.local_name == "AlternateContent") {
            open.local_name = wrapped_element_name(text.substr(open.start, open.end - open.start));
          }
          children.push_back(open);
        }
        break;
      case XmlEventKind::Text:
        break;
    }
  }
  return children;
}

std::string table_parts_element(std::span<const std::string> children) {
  std::string out = fmt::format("<tableParts count=\"{}\">", children.size());
  for (const std::string& child : children) out += child;
  out += "</tableParts>";
  return out;
}

// The root attributes with the declaration `declared` (a view into them) bound to `name_space`.
std::string rebound_namespace(std::string_view root_attributes, const XmlAttribute& declared,
                              std::string_view name_space) {
  if (declared.value() == name_space) return std::string(root_attributes);
  // The value is a view into the text: splice the namespace in between its quotes.
  const size_t at = static_cast<size_t>(declared.raw_value.data() - root_attributes.data());
  std::string out(root_attributes.substr(0, at));
  out += name_space;
  out.append(root_attributes.substr(at + declared.raw_value.size()));
  return out;
}

}  // namespace

std::optional<std::string> root_start_tag_attributes(std::string_view part_text, std::string_view root_name) {
  const std::optional<TagSpan> tag = xml_next_start_tag(part_text, 0);
  if (!tag || xml_local_name(tag->name) != root_name) return std::nullopt;
  const std::string_view attributes = attribute_text(xml_tag_body(part_text, *tag));
  if (attributes.empty()) return std::nullopt;
  return std::string(attributes);
}

std::optional<std::string> ensure_relationships_namespace(std::string_view root_attributes) {
  const std::vector<XmlAttribute> attributes = xml_parse_attributes(root_attributes);
  const XmlAttribute* declared = attribute_named(attributes, "xmlns:r");
  if (declared == nullptr) return fmt::format("{} xmlns:r=\"{}\"", root_attributes, kOfficeRelationshipsNamespace);
  return rebound_namespace(root_attributes, *declared, kOfficeRelationshipsNamespace);
}

std::string ensure_spreadsheet_namespace(std::string_view root_attributes) {
  const std::vector<XmlAttribute> attributes = xml_parse_attributes(root_attributes);
  const XmlAttribute* declared = attribute_named(attributes, "xmlns");
  if (declared == nullptr) return fmt::format("{} xmlns=\"{}\"", root_attributes, kSpreadsheetMainNamespace);
  return rebound_namespace(root_attributes, *declared, kSpreadsheetMainNamespace);
}

std::optional<std::string> carried_root_attributes(std::string_view part_text, std::string_view root_name) {
  const std::optional<std::string> found = root_start_tag_attributes(part_text, root_name);
  if (!found) return std::nullopt;
  const std::optional<std::string> with_relationships = ensure_relationships_namespace(*found);
  if (!with_relationships) return std::nullopt;
  return ensure_spreadsheet_namespace(*with_relationships);
}

bool has_relationship_id_attribute(std::string_view fragment) {
  return has_relationship_reference(xml_first_tag_attributes(fragment));
}

std::vector<std::string> collect_hyperlink_tags(std::string_view worksheet_text, bool relationship_references_allowed) {
  std::vector<std::string> tags;
  const std::optional<std::string> element = xml_find_element(worksheet_text, "hyperlinks");
  if (!element) return tags;
  const std::string_view text = *element;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    if (xml_local_name(tag->name) != "hyperlink") {
      pos = tag->start + 1;
      continue;
    }
    // A hyperlink written with an end tag is taken through it, so the written part stays
    // well-formed; one whose end tag is missing cannot be, and is left out.
    size_t end = tag->end + 1;
    bool complete = true;
    if (!xml_tag_is_self_closing(text, *tag)) {
      const std::string close = fmt::format("</{}>", tag->name);
      const size_t close_at = text.find(close, end);
      complete = close_at != std::string_view::npos;
      if (complete) end = close_at + close.size();
    }
    const bool refused = !relationship_references_allowed &&
                         has_relationship_reference(xml_parse_attributes(attribute_text(xml_tag_body(text, *tag))));
    if (complete && !refused) tags.emplace_back(text.substr(tag->start, end - tag->start));
    pos = end;
  }
  return tags;
}

namespace {

// A consolidation's sources with each sheet they name by its current name, for the sheets renamed
// since load (keyed by their first name, lower-cased).
std::string with_renamed_sources(std::string_view element, const TextMap<std::string>& renames) {
  std::string out(element);
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(out, pos)) {
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != "dataRef") continue;
    const std::string_view start = std::string_view(out).substr(tag->start, tag->end + 1 - tag->start);
    const std::optional<std::string> sheet = xml_tag_attribute(start, "sheet");
    if (!sheet) continue;
    const auto renamed = renames.find(unicode_to_lower(*sheet));
    if (renamed == renames.end() || renamed->second == *sheet) continue;
    std::string replaced = xml_set_attribute(start, "sheet", renamed->second);
    out.replace(tag->start, start.size(), replaced);
    pos = tag->start + replaced.size();
  }
  return out;
}

}  // namespace

SourceSheetFragments source_sheet_fragments(const SheetFragmentSources& sources) {
  SourceSheetFragments f;
  if (!sources.source_text) {
    if (!sources.new_table_parts.empty()) f.table_parts = table_parts_element(sources.new_table_parts);
    return f;
  }
  const std::string_view text = *sources.source_text;
  const std::vector<RootChild> children = root_children(text);
  auto first = [&](std::string_view local_name) -> std::optional<std::string> {
    for (const RootChild& child : children) {
      if (child.local_name == local_name) return std::string(text.substr(child.start, child.end - child.start));
    }
    return std::nullopt;
  };
  f.root_attributes = carried_root_attributes(text, "worksheet");
  const std::pair<std::optional<std::string>*, std::string_view> always[] = {
      {&f.sheet_pr, "sheetPr"},
      {&f.sheet_views, "sheetViews"},
      {&f.sheet_format_pr, "sheetFormatPr"},
      {&f.sheet_protection, "sheetProtection"},
      {&f.auto_filter, "autoFilter"},
      {&f.phonetic_pr, "phoneticPr"},
      {&f.data_validations, "dataValidations"},
      {&f.print_options, "printOptions"},
      {&f.page_margins, "pageMargins"},
      {&f.header_footer, "headerFooter"},
  };
  for (const auto& [slot, name] : always) *slot = first(name);
  if (const std::optional<std::string> hyperlinks = first("hyperlinks")) {
    for (std::string& tag : collect_hyperlink_tags(*hyperlinks, sources.relationships_kept)) {
      if (std::optional<std::string> moved = replay_edits_on_hyperlink(tag, sources.line_edits)) {
        f.hyperlinks.push_back(std::move(*moved));
      }
    }
  }

  // The sheet's relationships part is copied as it is, so references into it stay valid as long as
  // everything they reach is kept.
  std::optional<std::string_view> sheet_rels;
  if (const auto found = sources.kept_relationships.find(sources.rels_path);
      found != sources.kept_relationships.end()) {
    sheet_rels = found->second;
  }
  auto keep_referring = [&](const std::optional<std::string>& element) -> std::optional<std::string> {
    if (!sources.relationships_kept) return std::nullopt;
    return keep_drawing_reference(element, true, sheet_rels, sources.rels_path, sources.kept_relationships,
                                  sources.passthrough);
  };
  // Drawings are kept whatever the structural edits: the save guard has already refused the sheets
  // whose drawings cannot follow them, and pictures and comments keep their old anchors.
  f.drawing = keep_referring(first("drawing"));
  if (const std::optional<std::string> page_setup = first("pageSetup")) {
    f.page_setup = keep_page_setup(page_setup, !has_relationship_id_attribute(*page_setup) ||
                                                   keep_referring(page_setup).has_value());
  }
  f.legacy_drawing = keep_referring(first("legacyDrawing"));

  if (std::optional<std::string> sort_state = first("sortState")) {
    f.sort_state = replay_edits_on_sort_state(*sort_state, sources.line_edits);
  }

  // Page breaks move with the lines that start their pages.
  for (const auto& [slot, name, columns] : {std::tuple{&f.row_breaks, "rowBreaks", false},
                                            std::tuple{&f.col_breaks, "colBreaks", true}}) {
    if (std::optional<std::string> breaks = first(name)) {
      *slot = sources.line_edits.empty() ? std::move(breaks) : replay_edits_on_breaks(*breaks, sources.line_edits, columns);
    }
  }

  // The range records are written as the edits left them; the extensions whose cell references the
  // save cannot shift only while no cell has moved.
  const StructureFlags& structure = sources.structure;
  CarriedRangeRecords carried = carried_range_records(
      text, sources.range_records, !structure.structure_changed || structure.structure_rename_only);
  f.protected_ranges = std::move(carried.protected_ranges);
  f.ignored_errors = std::move(carried.ignored_errors);
  f.ext_lst = std::move(carried.ext_lst);
  // An extension list may refer to the sheet's relationships (slicers, timelines).
  if (f.ext_lst && f.ext_lst->find(":id=\"") != std::string_view::npos) f.ext_lst = keep_referring(f.ext_lst);

  // The elements that name cells or ranges the save can move follow the line edits; those whose
  // references it cannot follow (consolidation sources on any sheet, custom views with their own
  // print settings, published ranges) only while cells have not moved, as unfollowed extensions.
  const bool cells_in_place = !structure.structure_changed || structure.structure_rename_only;
  f.sheet_calc_pr = first("sheetCalcPr");
  if (std::optional<std::string> scenarios = first("scenarios")) {
    f.scenarios = replay_edits_on_scenarios(*scenarios, sources.line_edits);
  }
  for (const auto& [slot, name, child] : {std::tuple{&f.cell_watches, "cellWatches", "cellWatch"},
                                          std::tuple{&f.smart_tags, "smartTags", "cellSmartTags"}}) {
    if (std::optional<std::string> element = first(name)) {
      *slot = replay_edits_on_cell_children(*element, child, sources.line_edits);
    }
  }
  if (cells_in_place) {
    f.data_consolidate = first("dataConsolidate");
    if (f.data_consolidate && sources.sheet_renames != nullptr) {
      f.data_consolidate = with_renamed_sources(*f.data_consolidate, *sources.sheet_renames);
    }
    f.custom_sheet_views = first("customSheetViews");
    f.web_publish_items = first("webPublishItems");
  }
  // A custom view's print settings may name printer settings by relationship.
  if (f.custom_sheet_views && f.custom_sheet_views->find(":id=\"") != std::string_view::npos) {
    f.custom_sheet_views = keep_referring(f.custom_sheet_views);
  }
  // The elements that reach parts through the sheet's relationships, kept as the drawings are;
  // embedded objects and controls keep their anchors over the cells they sat over.
  f.custom_properties = keep_referring(first("customProperties"));
  f.legacy_drawing_hf = keep_referring(first("legacyDrawingHF"));
  f.drawing_hf = keep_referring(first("drawingHF"));
  f.picture = keep_referring(first("picture"));
  for (const auto& [slot, name] : {std::pair{&f.ole_objects, "oleObjects"}, std::pair{&f.controls, "controls"}}) {
    if (std::optional<std::string> element = keep_referring(first(name))) {
      *slot = replay_edits_on_object_anchors(*element, sources.line_edits);
    }
  }

  const std::optional<std::string> table_parts = sources.relationships_kept ? first("tableParts") : std::nullopt;
  if (sources.new_table_parts.empty()) {
    f.table_parts = table_parts;
  } else {
    std::vector<std::string> parts;
    if (table_parts) parts = xml_child_elements(*table_parts, "tableParts", "tablePart");
    parts.insert(parts.end(), sources.new_table_parts.begin(), sources.new_table_parts.end());
    f.table_parts = table_parts_element(parts);
  }
  return f;
}

namespace {

// The root attributes less the revision uid (xr:uid) the original's part names itself by: two
// sheets of one workbook under one uid are one sheet to the programs that track revisions, and the
// attribute may be left out, so a copy carries none.
std::string without_revision_uid(std::string_view attributes) {
  for (const XmlAttribute& a : xml_parse_attributes(attributes)) {
    if (a.name.find(':') == std::string_view::npos || xml_local_name(a.name) != "uid") continue;
    size_t start = static_cast<size_t>(a.name.data() - attributes.data());
    while (start > 0 && xml_chars::is_ascii_space(attributes[start - 1])) --start;
    const size_t end = static_cast<size_t>(a.raw_value.data() - attributes.data()) + a.raw_value.size() + 1;
    std::string out(attributes.substr(0, start));
    out.append(attributes.substr(std::min(end, attributes.size())));
    return out;
  }
  return std::string(attributes);
}

}  // namespace

std::vector<std::string> uncopied_sheet_objects(std::string_view origin_text) {
  static constexpr std::string_view kObjects[] = {"drawing",  "legacyDrawing", "legacyDrawingHF", "drawingHF",
                                                  "picture",  "oleObjects",    "controls"};
  std::vector<std::string> out;
  for (const RootChild& child : root_children(origin_text)) {
    if (std::find(std::begin(kObjects), std::end(kObjects), child.local_name) == std::end(kObjects)) continue;
    if (std::find(out.begin(), out.end(), child.local_name) == out.end()) out.emplace_back(child.local_name);
  }
  return out;
}

CopiedSheetRecords copied_sheet_records(std::string_view origin_text, std::span<const LineEdit> line_edits,
                                        std::span<const SheetRangeRecord> range_records) {
  CopiedSheetRecords out;
  // The copy's own records, put where the original's stood; extensions that may refer to the
  // original's relationships or name cells by places the save cannot follow stay with it.
  CarriedRangeRecords carried = carried_range_records(origin_text, range_records, false);
  out.protected_ranges = std::move(carried.protected_ranges);
  out.ignored_errors = std::move(carried.ignored_errors);
  out.ext_lst = std::move(carried.ext_lst);
  out.root_attributes = carried_root_attributes(origin_text, "worksheet");
  if (out.root_attributes) out.root_attributes = without_revision_uid(*out.root_attributes);
  for (const RootChild& child : root_children(origin_text)) {
    if (child.local_name != "hyperlinks") continue;
    // As for a loaded sheet, only the first.
    for (std::string& tag : collect_hyperlink_tags(origin_text.substr(child.start, child.end - child.start), true)) {
      if (std::optional<std::string> moved = replay_edits_on_hyperlink(tag, line_edits)) {
        out.hyperlinks.push_back(std::move(*moved));
      }
    }
    break;
  }
  return out;
}

}  // namespace vorpane
