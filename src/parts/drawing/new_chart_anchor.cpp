/*
 * Produces the XML that ties a new chart to a drawing: an anchor spliced into the drawing text, a
 * matching relationship spliced into the drawing's relationships, and a constant relationships
 * text for the chart part itself. The two splicing functions share no state, so the caller must
 * give both the same relationship id and chart path, or the anchor's r:id will not lead to the
 * chart. Each returns a new string or a failure and leaves its input unchanged.
 */
#include "parts/drawing/new_chart_anchor.h"

#include "parts/chart/part_patch_messages.h"
#include "parts/drawingml_prefix.h"
#include "reader/xml/xml_tokenizer.h"
#include "types/text_quote.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

constexpr std::string_view kChartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
// Used twice: as the namespace of the anchor's r:id, and with "/chart" appended as the Type of the
// chart relationship.
constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kWsDrClose = "</xdr:wsDr>";
constexpr std::string_view kRelationshipsClose = "</Relationships>";

constexpr std::string_view kNewChartRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartStyle\" "
    "Target=\"style1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartColorStyle\" "
    "Target=\"colors1.xml\"/>"
    "</Relationships>";

// Whether a Relationship element of the text has this Id (entities resolved, as a reader sees it).
bool relationship_id_used(std::string_view rels, std::string_view id) {
  XmlPullReader reader(rels);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    // Both forms count, because a Relationship may be self-closed or have a separate end tag.
    if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
    if (xml_local_name(event->name) != "Relationship") continue;
    const XmlAttribute* found = xml_find_attribute(event->attributes, "Id");
    if (found != nullptr && found->value().str() == id) return true;
  }
  return false;
}

// The chart's target from the drawings folder, after "../": the path without its "xl/".
std::string_view relative_chart_target(std::string_view chart_part) {
  // "xl/charts/chart3.xml" gives "charts/chart3.xml"; a path without the prefix passes through
  // whole. The result is a view into the argument.
  return chart_part.starts_with("xl/") ? chart_part.substr(3) : chart_part;
}

}  // namespace

// The chart's first row and column must be at least 1, since the subtraction is unsigned and 0
// would wrap to a huge number. A chart from column 2, row 2 to column 5, row 10 gets a from marker
// of 1, 1 and a to marker of 5, 10.
Result<std::string> insert_new_chart_anchor(std::string_view drawing, std::string_view relationship_id,
                                            std::string_view chart_part, const NewChart& chart, size_t queue_index) {
  // Inserting before the last close tag puts the new anchor after the existing ones, so their
  // 0-based indices do not shift.
  const size_t at = drawing.rfind(kWsDrClose);
  if (at == std::string_view::npos) return fail(kMsgDrawingWsDrMissing);
  // The to marker keeps the 1-based last cell: read 0-based it is the cell after it, so the frame
  // ends at the bottom-right corner of the last cell.
  const std::string anchor = fmt::format(
      "<xdr:twoCellAnchor><xdr:from><xdr:col>{}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>{}</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>{}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>{}"
      "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr>"
      "<xdr:cNvPr id=\"{}\" name=\"{}\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic{}>"
      "<a:graphicData uri=\"{}\"><c:chart xmlns:c=\"{}\" xmlns:r=\"{}\" r:id=\"{}\"/></a:graphicData></a:graphic>"
      "</xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>",
      uint64_t{chart.from_col} - 1, uint64_t{chart.from_row} - 1, chart.to_col, chart.to_row,
      uint64_t{10000} + queue_index, xml_escape(fmt::format("vorpane chart {}", chart_part)),
      drawingml_prefix_declaration(root_declares_drawingml_prefix(drawing)), kChartNamespace,
      kChartNamespace, kRelationshipsNamespace, xml_escape(relationship_id));
  std::string out;
  out.reserve(drawing.size() + anchor.size());
  out.append(drawing.substr(0, at)).append(anchor).append(drawing.substr(at));
  return out;
}

Result<std::string> add_new_chart_relationship(std::string_view rels, std::string_view relationship_id,
                                               std::string_view chart_part) {
  if (relationship_id_used(rels, relationship_id)) return fail(msg_drawing_relationship_id_exists(relationship_id));
  const std::string target = xml_escape(relative_chart_target(chart_part));
  // The search uses the same escaped spelling that is written below, and the closing quote makes
  // it compare the whole target.
  if (rels.find(fmt::format("Target=\"../{}\"", target)) != std::string_view::npos) {
    return fail(msg_drawing_relationship_target_exists(chart_part));
  }
  const size_t at = rels.rfind(kRelationshipsClose);
  if (at == std::string_view::npos) return fail(kMsgDrawingRelationshipsEndMissing);
  const std::string element = fmt::format("<Relationship Id=\"{}\" Type=\"{}/chart\" Target=\"../{}\"/>",
                                          xml_escape(relationship_id), kRelationshipsNamespace, target);
  std::string out;
  out.reserve(rels.size() + element.size());
  out.append(rels.substr(0, at)).append(element).append(rels.substr(at));
  return out;
}

// The view points at a string constant, so it stays valid for the life of the program.
std::string_view new_chart_rels_xml() { return kNewChartRels; }

}  // namespace vorpane
