// Save-time patcher of a chart part's series: the queued formulas, marker and flags of each series,
// and the selection of the N-th series that every series patcher shares. Pure functions of the part
// text and the edits: the whole new text, or one message of part_patch_messages.h.
#pragma once

#include "parts/chart/part_text_splice.h"
#include "types/result.h"
#include "vm/part_edit_queue.h"

#include "types/flat_map.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// The queued series edits of one chart part, by zero-based series index.
using ChartSeriesEdits = FlatMap<uint64_t, ChartSeriesEdit>;

// The N-th series of the part (zero-based), from its "<c:ser>" or "<c:ser " through its "</c:ser>".
// Series count in document order over the whole part, across chart groups, whatever their c:idx
// says; "<c:serAx" never counts.
Result<TextSpan> find_chart_series_element(std::string_view text, uint64_t index);

// The formula inside the container `container` ("<c:tx>", "<c:cat>" or "<c:val>", matched
// literally) of a series text, escaped; the cache beside it is left alone.
Result<std::string> patch_chart_series_formula(std::string_view series, std::string_view container,
                                               std::string_view formula);

// Every record's set fields (name, categories and values formulas; marker symbol and size; smooth,
// invert-if-negative and delete flags) applied to its series, the records from the highest index
// down. The marker and flags are the series' own direct children: one the series lacks is added at
// its schema place when the series' chart group (lineChart, barChart, ...) gives its series such a
// child, and the edit fails naming the group otherwise; a delete, which no series type has, is never
// added. The cached points of the records are not applied here.
Result<std::string> patch_chart_series(std::string_view text, const ChartSeriesEdits& edits);

}  // namespace vorpane
