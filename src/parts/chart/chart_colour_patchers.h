// Save-time patchers of the solid RGB colours in a chart series' shape properties: the fill colour
// (the solid fill ahead of the line element) and the line colour (the solid fill inside a:ln). They
// only replace the text between the quotes of an existing val attribute and never add fills, lines
// or colours: a series without the expected colour fails the save instead.
#pragma once

#include "types/result.h"

#include "types/flat_map.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// The queued colours of one chart part, by zero-based series index: six hex digits.
using ChartSeriesColours = FlatMap<uint64_t, std::string>;

// Each colour applied to its series, from the highest index down, every series selected afresh in
// the text the previous colour left.
Result<std::string> patch_chart_series_fill_color(std::string_view text, const ChartSeriesColours& colours);
Result<std::string> patch_chart_series_line_color(std::string_view text, const ChartSeriesColours& colours);

}  // namespace vorpane
