// The drawing side of a chart queued by add_chart: the graphic-frame anchor that places the chart in
// its drawing part, the relationship from the drawing to the chart part, and the chart part's own
// relationships to the package's chart style parts. Pure text producers: the save decides the
// relationship id and the part names and passes them in.
#pragma once

#include "types/result.h"
#include "vm/part_edit_queue.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpane {

// The drawing text with one two-cell graphic-frame anchor for `chart` inserted before its last
// "</xdr:wsDr>": from the chart's top-left cell (0-based) to its bottom-right cell taken 1-based as
// it stands, so the frame covers that cell whole; frame id 10000 + `queue_index`.
Result<std::string> insert_new_chart_anchor(std::string_view drawing, std::string_view relationship_id,
                                            std::string_view chart_part, const NewChart& chart, size_t queue_index);

// The drawing's relationships text with a chart relationship under `relationship_id` to
// `chart_part` ("../" and the path without its "xl/") inserted before the last "</Relationships>";
// an id or a target the text already has is refused, never renumbered.
Result<std::string> add_new_chart_relationship(std::string_view rels, std::string_view relationship_id,
                                               std::string_view chart_part);

// The relationships part of a new chart: rId1 to style1.xml, rId2 to colors1.xml, one line.
std::string_view new_chart_rels_xml();

}  // namespace vorpane
