#include "parts/chart/chart_colour_patchers.h"

#include "parts/chart/chart_series_patchers.h"
#include "parts/chart/part_patch_messages.h"
#include "parts/chart/part_text_splice.h"

#include <optional>

namespace vorpane {
namespace {

// The messages of the last steps, from the colour tag to its val, which differ between the fill and
// the line.
struct ColourValueMessages {
  const char* unterminated;
  const char* missing_val;
  const char* malformed;
  const char* val_unterminated;
};

constexpr ColourValueMessages kFillMessages = {kMsgChartSeriesFillRgbUnterminated, kMsgChartSeriesFillRgbMissingVal,
                                               kMsgChartSeriesFillRgbValMalformed,
                                               kMsgChartSeriesFillRgbValUnterminated};
constexpr ColourValueMessages kLineMessages = {kMsgChartSeriesRgbUnterminated, kMsgChartSeriesRgbMissingVal,
                                               kMsgChartSeriesRgbValMalformed, kMsgChartSeriesRgbValUnterminated};

// The inside of a series' shape properties: from the ">" of "<c:spPr" to its "</c:spPr>" (empty for a
// self-closing one). Only the series' own, a direct child: its marker, data points and labels have
// shape properties of the same name.
Result<TextSpan> shape_properties(std::string_view text, TextSpan series) {
  const std::optional<TextSpan> series_tag = find_opening_tag(text, series.begin, series.end);
  if (!series_tag) return fail(kMsgChartSeriesUnterminated);
  const std::optional<size_t> open = find_direct_child(text, series_tag->end, "c:spPr");
  if (!open || *open >= series.end) return fail(kMsgChartSeriesSpPrMissing);
  const std::optional<TextSpan> tag = find_opening_tag(text, *open, series.end);
  // A tag running into the next one ("<c:spPr<c:val/>") never ended.
  if (!tag || text.substr(*open + 1, tag->size() - 1).find('<') != std::string_view::npos) {
    return fail(kMsgChartSeriesSpPrUnterminated);
  }
  const size_t open_end = tag->end - 1;
  if (text.substr(0, tag->end).ends_with("/>")) return TextSpan{open_end, open_end};
  const std::optional<size_t> close = find_literal(text, "</c:spPr>", tag->end, series.end);
  if (!close) return fail(kMsgChartSeriesSpPrUnterminated);
  return TextSpan{open_end, *close};
}

// The range of the val of the "<a:srgbClr" at `colour`, whose tag must end inside the series. The
// tag is read as XML writes it: either quote, white space around "=", a ">" inside the value.
Result<TextSpan> colour_value(std::string_view text, size_t colour, TextSpan series,
                              const ColourValueMessages& messages) {
  const std::optional<TextSpan> tag = find_opening_tag(text, colour, series.end);
  if (!tag) return fail(messages.unterminated);
  return attribute_value(text, *tag, "val=", {messages.missing_val, messages.malformed, messages.val_unterminated});
}

// The solid RGB colour ahead of the line element: the fill of the series itself.
Result<TextSpan> fill_colour_value(std::string_view text, TextSpan series) {
  Result<TextSpan> props = shape_properties(text, series);
  if (!props) return fail(std::move(props.error()));
  const size_t fill_end = find_literal(text, "<a:ln", props->begin, props->end).value_or(props->end);
  const std::optional<size_t> solid = find_literal(text, "<a:solidFill", props->begin, fill_end);
  if (!solid) return fail(kMsgChartSeriesFillSolidFillMissing);
  // The solid fill's extent: to its end tag, or through its own start tag when that closes itself.
  // Without either, the colour is looked for no further than the shape properties.
  size_t solid_end = props->end;
  if (const std::optional<size_t> start_end = find_literal(text, ">", *solid, props->end)) {
    if (text[*start_end - 1] == '/') {
      solid_end = *start_end + 1;
    } else if (const std::optional<size_t> close = find_literal(text, "</a:solidFill>", *solid)) {
      solid_end = *close;
    }
  }
  const std::optional<size_t> colour = find_literal(text, "<a:srgbClr", *solid, solid_end);
  if (!colour) return fail(kMsgChartSeriesFillRgbMissing);
  return colour_value(text, *colour, series, kFillMessages);
}

// The solid RGB colour inside the series' line element.
Result<TextSpan> line_colour_value(std::string_view text, TextSpan series) {
  Result<TextSpan> props = shape_properties(text, series);
  if (!props) return fail(std::move(props.error()));
  const std::optional<size_t> line = find_literal(text, "<a:ln", props->begin, props->end);
  if (!line) return fail(kMsgChartSeriesLnMissing);
  const std::optional<size_t> line_end = find_literal(text, "</a:ln>", *line, props->end);
  if (!line_end) return fail(kMsgChartSeriesLnUnterminated);
  const std::optional<size_t> solid = find_literal(text, "<a:solidFill", *line, *line_end);
  if (!solid) return fail(kMsgChartSeriesLineSolidFillMissing);
  const std::optional<size_t> colour = find_literal(text, "<a:srgbClr", *solid, *line_end);
  if (!colour) return fail(kMsgChartSeriesLineRgbMissing);
  return colour_value(text, *colour, series, kLineMessages);
}

// The queue keeps six upper-case digits; a "#" or lower-case digits from any other caller are
// brought to that form, since the value is written as it stands.
std::string colour_text(std::string_view colour) {
  if (colour.starts_with('#')) colour.remove_prefix(1);
  std::string out(colour);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Result<std::string> patch_colours(std::string_view text, const ChartSeriesColours& colours,
                                  Result<TextSpan> (*locate)(std::string_view, TextSpan)) {
  std::string out(text);
  for (const uint64_t index : keys_descending(colours)) {
    Result<TextSpan> series = find_chart_series_element(out, index);
    if (!series) return fail(std::move(series.error()));
    Result<TextSpan> value = locate(out, *series);
    if (!value) return fail(std::move(value.error()));
    out = splice(out, *value, colour_text(colours.at(index)));
  }
  return out;
}

}  // namespace

Result<std::string> patch_chart_series_fill_color(std::string_view text, const ChartSeriesColours& colours) {
  return patch_colours(text, colours, fill_colour_value);
}

Result<std::string> patch_chart_series_line_color(std::string_view text, const ChartSeriesColours& colours) {
  return patch_colours(text, colours, line_colour_value);
}

}  // namespace vorpane
