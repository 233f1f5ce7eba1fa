// The cached copies of a chart's data that sit beside each series formula, and the sheet names in
// those formulas: kept right when a workbook is saved (renamed sheets, queued cache points) and
// written for the series of a new chart. Pure functions of text: the whole new text, or one message
// of part_patch_messages.h.
#pragma once

#include "parts/chart/chart_series_patchers.h"
#include "types/result.h"
#include "types/value.h"
#include "workbook/sheet_key.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// Every "<c:f>" formula of the part with the renamed sheets' qualifiers rewritten (the map: old
// sheet key -> new name). An empty map returns the text as it is, formulas unread.
Result<std::string> rewrite_chart_sheet_references(std::string_view text, const TextMap<std::string>& renames);

// The cache of the container `container` ("<c:cat>" or "<c:val>") of one series text filled with
// `points`: the kind of cache the series has is kept, its point count rewritten and its old points
// replaced; an empty self-closed cache is opened and a missing one is added to the reference.
Result<std::string> rewrite_chart_series_cache(std::string_view series, std::string_view container,
                                               const std::vector<std::string>& points);

// The queued category and value points of each record applied to its series, highest index first;
// the formulas stay as they are.
Result<std::string> patch_chart_series_cache(std::string_view text, const ChartSeriesEdits& edits);

// The text of one cache point made from a cell value, for a number cache and for a string cache.
std::string value_to_chart_num_cache_text(const Value& value);
std::string value_to_chart_str_cache_text(const Value& value);

// One "<c:pt>" per text (or per value, through the conversion the cache kind calls for), idx counting
// from 0, every text escaped; an empty text still gets its point.
std::string chart_cache_points_from_texts(const std::vector<std::string>& texts);
std::string chart_cache_points_from_values(const std::vector<Value>& values, bool numeric);

// The complete reference of a new series: "<c:numRef>" with a General number cache when `numeric`,
// else "<c:strRef>" with a string cache, the formula and the points escaped.
std::string write_chart_cache_reference(std::string_view formula, const std::vector<Value>& values,
                                        uint64_t count, bool numeric);

}  // namespace vorpane
