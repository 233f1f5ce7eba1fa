// The patch chain of a drawing part in a save that rewrites the source package: every queued shape
// edit of the part applied in a fixed order, then an anchor for each chart queued on it; and the
// step after the parts' dispositions that adds each queued chart's own parts and its relationship
// from the drawing. A chart's relationship id is decided the same way in both places, so its anchor
// and its relationship always agree.
#pragma once

#include "types/result.h"
#include "vm/part_edit_queue.h"
#include "writer/package_relationships.h"
#include "writer/save_plan.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpane {

struct DrawingChainInput {
  const PartEditQueue& queue;
  std::string_view part_name;  // looked up in every drawing map and among the new charts' drawings
  const KeptRelationshipTexts& kept_relationships;
  RelationshipNumberCache& relationship_numbers;  // the source texts' highest ids, filled at first use
};

// The part's new text, the text unchanged when no step applies, or the message of the first step
// that fails.
Result<std::string> run_drawing_patch_chain(const DrawingChainInput& input, std::string text);

// "xl/charts/chart-new-{}.xml" with the chart's queue position + 1.
std::string new_chart_part_name(size_t position);

// The relationship id of the new chart at `position` from its drawing: "rId{}" above every id of the
// drawing's source relationships part, one more for each chart queued before it on the same drawing.
// Fails with "drawing relationships are missing: {}" when that part is not kept as text.
Result<std::string> new_chart_relationship_id(const PartEditQueue& queue, size_t position,
                                              const KeptRelationshipTexts& kept_relationships,
                                              RelationshipNumberCache& relationship_numbers);

// For every queued new chart, in queue order: its chart part, its relationships part when the
// package keeps both chart style parts, its content type, and its relationship added to the
// drawing's relationships part, which then is written from that new text.
Result<void> add_new_chart_parts(const PartEditQueue& queue, const PassthroughSet& passthrough,
                                 RelationshipNumberCache& relationship_numbers, SavePlan& plan);

}  // namespace vorpane
