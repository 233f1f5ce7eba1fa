// The chart part of a chart queued by add_chart: a complete, fixed-shape chart document with the
// chart's series and their cached points, and nothing else (no legend, style or data labels). The
// package writer puts it in; the drawing anchor, relationships and content type are written apart.
#pragma once

#include "types/value.h"
#include "vm/part_edit_queue.h"

#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace vorpane {

// Appends one `<c:ser>` with idx and order `index`: its name ("Series 1" without one), the chart
// type's series properties and marker texts, then the categories as a string cache and the values as
// a number cache.
void write_new_chart_series(std::string& out, std::string_view properties, std::string_view marker, uint64_t index,
                            std::string_view categories_formula, std::string_view values_formula,
                            const std::optional<std::string>& name, const std::vector<Value>& categories,
                            const std::vector<Value>& values);

// The whole part of the chart at zero-based `position` in the queue's new charts. Its axes get the ids
// 10000 + 2 * position and 10001 + 2 * position, so the charts of one save never share one.
std::string write_new_chart_part(const NewChart& chart, size_t position);

}  // namespace vorpane
