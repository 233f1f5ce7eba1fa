#include "parts/chart/chart_part_patchers.h"

#include "parts/chart/part_patch_messages.h"
#include "parts/chart/part_text_splice.h"
#include "parts/drawingml_prefix.h"
#include "reader/xml/xml_part_text.h"
#include "types/text_quote.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace vorpane {
namespace {

constexpr AttributeMessages kStyleVal{kMsgChartStyleMissingVal, kMsgChartStyleValMalformed,
                                      kMsgChartStyleValUnterminated};
constexpr AttributeMessages kOverlayVal{kMsgChartLegendOverlayMissingVal, kMsgChartLegendOverlayValMalformed,
                                        kMsgChartLegendOverlayValUnterminated};

std::string_view flag_text(bool flag) { return flag ? "1" : "0"; }

// A whole title in one run, written where a chart or an axis has no title yet; its text elements
// declare the prefix "a" themselves when the part's root does not.
std::string rich_title_text(std::string_view title, bool root_declares_a) {
  return fmt::format(
      "<c:title><c:tx><c:rich{}><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>{}</a:t></a:r></a:p>"
      "</c:rich></c:tx></c:title>",
      drawingml_prefix_declaration(root_declares_a), cell_text_xml(title));
}

// The axis kinds, searched in this order; the axis index then counts them in document order.
constexpr std::array<std::string_view, 4> kAxisKinds = {"catAx", "valAx", "dateAx", "serAx"};

// The position right after the opening tag of the element that starts at `start`; nullopt when the tag is
// unterminated or closes itself.
std::optional<size_t> element_body(std::string_view text, size_t start) {
  const std::optional<TextSpan> tag = find_opening_tag(text, start);
  if (!tag || text.substr(0, tag->end).ends_with("/>")) return std::nullopt;
  return tag->end;
}

// The chart element: "<c:chart>" or "<c:chart " (a "<c:chartSpace" is not one).
std::optional<size_t> find_chart_element(std::string_view text) {
  const std::optional<size_t> plain = find_literal(text, "<c:chart>");
  const std::optional<size_t> spaced = find_literal(text, "<c:chart ");
  if (!plain && !spaced) return std::nullopt;
  return std::min(plain.value_or(kTextEnd), spaced.value_or(kTextEnd));
}

// Every axis element of the part, by start position. Unlike an element start elsewhere, a name
// followed by another byte (a "<c:valAxis", say) does not hide a later real one.
Result<std::vector<TextSpan>> locate_axes(std::string_view text) {
  std::vector<TextSpan> axes;
  for (std::string_view kind : kAxisKinds) {
    const std::string open = fmt::format("<c:{}", kind);
    const std::string close = fmt::format("</c:{}>", kind);
    size_t from = 0;
    while (std::optional<size_t> start = find_literal(text, open, from)) {
      from = *start + open.size();
      if (!ends_element_name(text, from)) continue;
      const std::optional<size_t> end = find_literal(text, close, from);
      if (!end) return fail(msg_chart_axis_unterminated(kind));
      axes.push_back({*start, *end + close.size()});
    }
  }
  std::sort(axes.begin(), axes.end(), [](const TextSpan& a, const TextSpan& b) { return a.begin < b.begin; });
  return axes;
}

Result<std::string> patch_one_axis_title(std::string_view axis, uint64_t index, std::string_view title,
                                         bool root_declares_a) {
  if (find_literal(axis, "<c:title")) return patch_chart_title_text(axis, title);
  // Every child an axis may hold after its title, so that the title goes where the schema puts it
  // whatever the axis kind (a gridline's own shape properties are not the axis's).
  const std::optional<size_t> body = element_body(axis, 0);
  const std::optional<size_t> at =
      body ? find_child_insert_position(
                 axis, *body,
                 {"c:numFmt", "c:majorTickMark", "c:minorTickMark", "c:tickLblPos", "c:spPr", "c:txPr", "c:crossAx",
                  "c:crosses", "c:crossesAt", "c:crossBetween", "c:auto", "c:lblAlgn", "c:lblOffset", "c:tickLblSkip",
                  "c:tickMarkSkip", "c:noMultiLvlLbl", "c:baseTimeUnit", "c:majorUnit", "c:majorTimeUnit",
                  "c:minorUnit", "c:minorTimeUnit", "c:dispUnits", "c:extLst"})
           : std::nullopt;
  if (!at) return fail(msg_chart_axis_index_malformed(index));
  return insert_text(axis, *at, rich_title_text(title, root_declares_a));
}

}  // namespace

Result<std::string> patch_chart_style(std::string_view text, uint32_t style) {
  if (style < 1 || style > 48) return fail(kMsgChartStyleRange);
  const std::string number = fmt::format("{}", style);
  // A part written for newer readers holds the style twice, inside mc:AlternateContent: the choice
  // as c14:style (numbered from 101) and the fallback as c:style. Every one of them changes, so
  // that each reader sees the new style.
  std::vector<std::pair<TextSpan, std::string>> values;
  for (const auto& [name, written] : {std::pair<std::string_view, std::string>{"<c:style", number},
                                      std::pair<std::string_view, std::string>{"<c14:style", fmt::format("{}", 100 + style)}}) {
    for (std::optional<size_t> start = find_literal(text, name); start; start = find_literal(text, name, *start + 1)) {
      if (!ends_element_name(text, *start + name.size())) continue;
      const std::optional<TextSpan> tag = find_opening_tag(text, *start);
      if (!tag) return fail(kMsgChartStyleUnterminated);
      Result<TextSpan> value = attribute_value(text, *tag, "val=", kStyleVal);
      if (!value) return fail(std::move(value.error()));
      values.emplace_back(*value, written);
    }
  }
  if (!values.empty()) {
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first.begin > b.first.begin; });
    std::string out(text);
    for (const auto& [span, written] : values) out = splice(out, span, written);
    return out;
  }
  const std::optional<size_t> chart = find_chart_element(text);
  if (!chart) return fail(kMsgChartStyleNoChart);
  // Before the chart, and before the colour mapping, pivot source and protection that the schema
  // also orders after the style.
  // The style is a child of the chart space: a part whose chart stands outside one (a bare c:chart
  // root) has nowhere to take it, and a style put before its root would make a second root.
  const std::optional<size_t> space = find_element_start(text, "<c:chartSpace");
  if (!space || *space > *chart) return fail(kMsgChartStyleNoChart);
  const std::optional<size_t> body = element_body(text, *space);
  if (!body) return fail(kMsgChartStyleNoChart);
  const size_t at = find_child_insert_position(text, *body, {"c:clrMapOvr", "c:pivotSource", "c:protection", "c:chart"})
                        .value_or(*chart);
  return insert_text(text, at, fmt::format("<c:style val=\"{}\"/>", number));
}

Result<std::string> patch_chart_title_text(std::string_view text, std::string_view title) {
  if (std::optional<size_t> start = find_element_start(text, "<c:title")) {
    const std::optional<TextSpan> tag = find_opening_tag(text, *start);
    if (!tag) return fail(kMsgChartTitleUnterminated);
    const std::optional<size_t> body_end = find_literal(text, "</c:title>", tag->end);
    if (!body_end) return fail(kMsgChartTitleUnterminated);
    const std::optional<size_t> run = find_literal(text, "<a:t>", tag->end, *body_end);
    if (!run) return fail(kMsgChartTitleTextMissing);
    const size_t run_text = *run + 5;
    const std::optional<size_t> run_end = find_literal(text, "</a:t>", run_text, *body_end);
    if (!run_end) return fail(kMsgChartTitleTextUnterminated);
    return splice(text, {run_text, *run_end}, cell_text_xml(title));
  }
  const std::optional<size_t> plot_area = find_element_start(text, "<c:plotArea");
  if (!plot_area) return fail(kMsgChartTitleNoPlotArea);
  // The title is the chart's first child: ahead of autoTitleDeleted, the pivot formats, the 3-D
  // view and walls, not only ahead of the plot area.
  size_t at = *plot_area;
  if (const std::optional<size_t> chart = find_chart_element(text); chart && *chart < *plot_area) {
    if (const std::optional<size_t> body = element_body(text, *chart)) {
      at = find_child_insert_position(text, *body,
                                      {"c:autoTitleDeleted", "c:pivotFmts", "c:view3D", "c:floor", "c:sideWall",
                                       "c:backWall", "c:plotArea"})
               .value_or(*plot_area);
    }
  }
  return insert_text(text, at, rich_title_text(title, root_declares_drawingml_prefix(text)));
}

Result<std::string> patch_chart_axis_title(std::string_view text,
                                           const FlatMap<uint64_t, std::string>& titles) {
  Result<std::vector<TextSpan>> located = locate_axes(text);
  if (!located) return fail(std::move(located.error()));
  std::vector<TextSpan>& axes = *located;

  const bool root_declares_a = root_declares_drawingml_prefix(text);
  std::string out(text);
  for (uint64_t index : keys_descending(titles)) {
    if (index >= axes.size()) return fail(msg_chart_axis_index_out_of_range(index));
    const TextSpan axis = axes[index];
    Result<std::string> patched = patch_one_axis_title(std::string_view(out).substr(axis.begin, axis.size()), index,
                                                       titles.at(index), root_declares_a);
    if (!patched) return fail(std::move(patched.error()));
    out = splice(out, axis, *patched);
    // Axes are apart in any sound part, and a later splice then leaves earlier positions alone. In
    // a part where an earlier axis element encloses this one, its end moves with the splice.
    const ptrdiff_t delta = static_cast<ptrdiff_t>(patched->size()) - static_cast<ptrdiff_t>(axis.size());
    for (size_t j = 0; j < index; ++j) {
      if (axes[j].end >= axis.end) axes[j].end = static_cast<size_t>(static_cast<ptrdiff_t>(axes[j].end) + delta);
    }
  }
  return out;
}

Result<std::string> patch_chart_legend_overlay(std::string_view text, bool overlay) {
  const std::optional<size_t> start = find_element_start(text, "<c:legend");
  if (!start) return fail(kMsgChartLegendOverlayNoLegend);
  constexpr std::string_view kClose = "</c:legend>";
  const std::optional<size_t> close = find_literal(text, kClose, *start);
  if (!close) return fail(kMsgChartLegendUnterminated);
  const TextSpan legend{*start, *close + kClose.size()};

  if (std::optional<size_t> element = find_literal(text, "<c:overlay", legend.begin, legend.end)) {
    const std::optional<TextSpan> tag = find_opening_tag(text, *element, legend.end);
    if (!tag) return fail(kMsgChartLegendOverlayUnterminated);
    Result<TextSpan> value = attribute_value(text, *tag, "val=", kOverlayVal);
    if (!value) return fail(std::move(value.error()));
    return splice(text, *value, flag_text(overlay));
  }
  const size_t own_close = text.substr(0, legend.end).rfind(kClose);
  if (own_close == std::string_view::npos || own_close < legend.begin) return fail(kMsgChartLegendMalformed);
  // The overlay follows the position, entries and layout, and precedes the legend's shape and text
  // properties and its extensions.
  size_t at = own_close;
  if (const std::optional<size_t> body = element_body(text, legend.begin)) {
    at = find_child_insert_position(text, *body, {"c:spPr", "c:txPr", "c:extLst"}).value_or(own_close);
    if (at > own_close) at = own_close;
  }
  return insert_text(text, at, fmt::format("<c:overlay val=\"{}\"/>", flag_text(overlay)));
}

}  // namespace vorpane
