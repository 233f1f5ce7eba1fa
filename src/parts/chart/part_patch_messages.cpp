/*
 * Builds the failure texts that carry a runtime piece: an index, a tag, an attribute name, a
 * formula, a relationship id or a part path. The fixed texts are constants in the header, and the
 * wording has to stay in step with them. Arguments go in exactly as passed, with no escaping,
 * trimming or range check, and the result owns its bytes, so the views need to live only for the
 * call.
 */
#include "parts/chart/part_patch_messages.h"

#include <fmt/format.h>

namespace vorpane {

std::string msg_chart_axis_unterminated(std::string_view kind) {
  return fmt::format("chart {} element is unterminated", kind);
}

// The index is printed as given, with no shift to one-based: 3 gives "chart axis index 3 is out of
// range".
std::string msg_chart_axis_index_out_of_range(uint64_t index) {
  return fmt::format("chart axis index {} is out of range", index);
}

std::string msg_chart_axis_index_malformed(uint64_t index) {
  return fmt::format("chart axis index {} is malformed", index);
}

std::string msg_chart_series_index_out_of_range(uint64_t index) {
  return fmt::format("chart series index {} is out of range", index);
}

// The formula is an argument, not part of the format string, so braces in it, as in the array
// constant {1,2}, come out unchanged.
std::string msg_chart_formula_rename_refused(std::string_view formula) {
  return fmt::format("chart formula cannot follow the sheet renames: {}", formula);
}

// The angle brackets must come with the argument: "<c:cat>" gives "chart series is missing <c:cat>
// reference".
std::string msg_chart_series_reference_missing(std::string_view container) {
  return fmt::format("chart series is missing {} reference", container);
}

std::string msg_chart_series_reference_unterminated(std::string_view container) {
  return fmt::format("chart series {} reference is unterminated", container);
}

std::string msg_chart_series_reference_missing_formula(std::string_view container) {
  return fmt::format("chart series {} reference is missing <c:f>", container);
}

std::string msg_chart_series_child_not_allowed(std::string_view child, std::string_view group,
                                               std::string_view groups) {
  // An empty group needs its own sentence, since the general one would name no group and leave two
  // spaces before "series".
  if (group.empty()) {
    return fmt::format("chart series {} cannot be added to a series outside a chart group: only {} series take one",
                       child, groups);
  }
  // With "smooth", "barChart" and "lineChart, scatterChart" this ends in "a barChart series: only
  // lineChart, scatterChart series take one".
  return fmt::format("chart series {} cannot be added to a {} series: only {} series take one", child, group, groups);
}

std::string msg_chart_data_labels_flag_unterminated(std::string_view attribute) {
  return fmt::format("chart data-labels {} attribute is unterminated", attribute);
}

// The capital "Pivot" sets these three texts apart from the lower-case constants used after sheet
// renames.
std::string msg_pivot_source_attribute_missing(std::string_view attribute) {
  return fmt::format("Pivot worksheetSource is missing {} attribute", attribute);
}

std::string msg_pivot_source_attribute_malformed(std::string_view attribute) {
  return fmt::format("Pivot worksheetSource {} attribute is malformed", attribute);
}

std::string msg_pivot_source_attribute_unterminated(std::string_view attribute) {
  return fmt::format("Pivot worksheetSource {} attribute is unterminated", attribute);
}

std::string msg_pivot_cache_field_index_out_of_range(uint64_t index) {
  return fmt::format("Pivot cache field index {} is out of range", index);
}

std::string msg_drawing_anchor_index_out_of_range(uint64_t index) {
  return fmt::format("drawing anchor index {} is out of range", index);
}

std::string msg_drawing_text_run_index_out_of_range(uint64_t index) {
  return fmt::format("drawing shape text run index {} is out of range", index);
}

std::string msg_drawing_anchor_missing(std::string_view tag) {
  return fmt::format("drawing anchor is missing {}", tag);
}

// Names a tag inside the anchor, as in "drawing anchor <xdr:from> is unterminated";
// kMsgDrawingAnchorUnterminated has no tag.
std::string msg_drawing_anchor_tag_unterminated(std::string_view tag) {
  return fmt::format("drawing anchor {} is unterminated", tag);
}

std::string msg_drawing_transform_attribute_malformed(std::string_view attribute) {
  return fmt::format("drawing shape transform {} attribute is malformed", attribute);
}

std::string msg_drawing_transform_attribute_unterminated(std::string_view attribute) {
  return fmt::format("drawing shape transform {} attribute is unterminated", attribute);
}

std::string msg_drawing_cnvpr_attribute_missing(std::string_view attribute) {
  return fmt::format("drawing cNvPr is missing {} attribute", attribute);
}

std::string msg_drawing_cnvpr_attribute_malformed(std::string_view attribute) {
  return fmt::format("drawing cNvPr {} attribute is malformed", attribute);
}

std::string msg_drawing_cnvpr_attribute_unterminated(std::string_view attribute) {
  return fmt::format("drawing cNvPr {} attribute is unterminated", attribute);
}

std::string msg_drawing_relationship_id_exists(std::string_view id) {
  return fmt::format("drawing relationship id already exists: {}", id);
}

std::string msg_drawing_relationship_target_exists(std::string_view chart_part) {
  return fmt::format("drawing relationship target already exists: {}", chart_part);
}

}  // namespace vorpane
