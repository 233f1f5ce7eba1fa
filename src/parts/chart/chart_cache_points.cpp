/*
 * Writes cell values as the cached points of a chart reference. The reference writer puts the
 * formula and point count around the points, and the point writer converts each value by the
 * number or the string rules. One numeric flag selects both the element names and the conversion,
 * so the two have to receive the same flag.
 */
#include "parts/chart/chart_cache_points.h"

#include "types/coercion.h"
#include "types/error_code.h"
#include "types/text_quote.h"

#include <fmt/format.h>

#include <cmath>

namespace vorpane {
namespace {

// A cell holding infinity or NaN has no number a chart can read back: its point stays empty.
std::string float_point(double v) { return std::isfinite(v) ? float_text(v) : std::string(); }

}  // namespace

// Text falls to the default even when it looks like a number, so a Str "12" leaves an empty point
// here but keeps its text in a string cache.
std::string value_to_chart_num_cache_text(const Value& value) {
  switch (value.tag()) {
    case ValueTag::Integer: return fmt::format("{}", value.as_integer());
    case ValueTag::Date: return fmt::format("{}", value.as_date());
    case ValueTag::Float: return float_point(value.as_float());
    case ValueTag::Boolean: return value.as_boolean() ? "1" : "0";
    default: return {};
  }
}

std::string value_to_chart_str_cache_text(const Value& value) {
  switch (value.tag()) {
    case ValueTag::Integer: return fmt::format("{}", value.as_integer());
    case ValueTag::Date: return fmt::format("{}", value.as_date());
    case ValueTag::Float: return float_point(value.as_float());
    case ValueTag::Str: return std::string(value.as_str());
    case ValueTag::Boolean: return value.as_boolean() ? "true" : "false";
    case ValueTag::Error: return std::string(error_code_text(value.as_error()));
    default: return {};
  }
}

// Appends without clearing out, so the caller's opening markup stays in front. An empty value
// still takes its index: 5, empty, 7 give points 0, 1 and 2, with nothing inside point 1.
void write_chart_value_points(std::string& out, std::span<const Value> values, bool numeric) {
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string text =
        numeric ? value_to_chart_num_cache_text(values[i]) : value_to_chart_str_cache_text(values[i]);
    fmt::format_to(std::back_inserter(out), "<c:pt idx=\"{}\"><c:v>{}</c:v></c:pt>", i, xml_escape(text));
  }
}

std::string write_chart_cache_reference(std::string_view formula, std::span<const Value> values, bool numeric) {
  std::string out = numeric ? "<c:numRef><c:f>" : "<c:strRef><c:f>";
  out += xml_escape(formula);
  out += numeric ? "</c:f><c:numCache><c:formatCode>General</c:formatCode>" : "</c:f><c:strCache>";
  // The count matches the points that follow because each value writes exactly one, empty or not.
  // An empty span gives a count of 0 and no points.
  fmt::format_to(std::back_inserter(out), "<c:ptCount val=\"{}\"/>", values.size());
  write_chart_value_points(out, values, numeric);
  out += numeric ? "</c:numCache></c:numRef>" : "</c:strCache></c:strRef>";
  return out;
}

}  // namespace vorpane
