// Save-time patchers of a chart's legend position and of its data labels. Unlike the series
// patchers, most of them add the element they change when it is missing. The data-label patchers
// all work on the first data-labels element of the part, whether a series or a chart group owns it.
#pragma once

#include "types/result.h"
#include "vm/part_edit_queue.h"

#include <string>
#include <string_view>

namespace vorpane {

// The val of the first legend position; without one, a legend holding the position and an empty
// layout is put in right before the plot area.
Result<std::string> patch_chart_legend_position(std::string_view text, std::string_view position);

// A flag ("showVal", "showCatName", ...) of the first data labels element: the val of its child of
// that name, written "1" or "0", the child added in schema order when it is not there (a
// self-closing element opened for it). A flag written as an attribute of the element itself, which
// the schema does not have, is taken off in favour of the child.
Result<std::string> patch_chart_data_labels_flag(std::string_view text, std::string_view attribute, bool value);

// The value of one child element of the data labels, appended as their last child when missing. The
// value is checked first, before the part is looked at.
Result<std::string> patch_chart_data_labels_position(std::string_view text, std::string_view position);
Result<std::string> patch_chart_data_labels_number_format(std::string_view text, std::string_view format);
Result<std::string> patch_chart_data_labels_separator(std::string_view text, std::string_view separator);

// Every set field of the edit, in the writer's order: the flags (show value, category name, series
// name, percent, leader lines, bubble size, legend key), then the position, number format and
// separator.
Result<std::string> patch_chart_data_labels_flags(std::string_view text, const ChartDataLabelsEdit& edit);
Result<std::string> patch_chart_data_labels_texts(std::string_view text, const ChartDataLabelsEdit& edit);

}  // namespace vorpane
