// The cached points a chart keeps beside each data reference of a series, written from cell values:
// the text of one point in a number or a string cache, and the whole reference with its cache that a
// new chart's series carries.
#pragma once

#include "types/value.h"

#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// Integers and dates in decimal, floats in their shortest plain decimal, booleans as 1 or 0; any
// other value, and a float that is not finite, gives an empty point.
std::string value_to_chart_num_cache_text(const Value& value);
// As for a number cache, and texts as they are, booleans as true or false, errors as their code
// text; empties, nulls, arrays and records give an empty point.
std::string value_to_chart_str_cache_text(const Value& value);

// One `<c:pt idx="{}"><c:v>{}</c:v></c:pt>` per value, appended to `out`, idx counting from 0 and
// an empty point included; the text is escaped.
void write_chart_value_points(std::string& out, std::span<const Value> values, bool numeric);

// `<c:numRef>` (numeric, with a General number cache) or `<c:strRef>` (with a string cache): the
// escaped formula, the point count and every point.
std::string write_chart_cache_reference(std::string_view formula, std::span<const Value> values, bool numeric);

}  // namespace vorpane
