#include "parts/chart/chart_series_patchers.h"

#include "parts/chart/part_patch_messages.h"
#include "parts/chart/part_text_splice.h"
#include "types/text_quote.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

struct FormulaField {
  std::optional<std::string> ChartSeriesEdit::*member;
  std::string_view container;
};

// The formulas first, in this order, then the child values.
constexpr FormulaField kFormulaFields[] = {
    {&ChartSeriesEdit::name_formula, "<c:tx>"},
    {&ChartSeriesEdit::categories_formula, "<c:cat>"},
    {&ChartSeriesEdit::values_formula, "<c:val>"},
};

// The series children of each chart group, as qualified names in schema order (the part's own
// prefix for the chart namespace is renamed to "c:" before any patcher reads it).
constexpr std::string_view kLineSeries[] = {"c:idx",   "c:order", "c:tx",        "c:spPr",    "c:marker",
                                            "c:dPt",   "c:dLbls", "c:trendline", "c:errBars", "c:cat",
                                            "c:val",   "c:smooth", "c:extLst"};
constexpr std::string_view kScatterSeries[] = {"c:idx",  "c:order", "c:tx",        "c:spPr",    "c:marker",
                                               "c:dPt",  "c:dLbls", "c:trendline", "c:errBars", "c:xVal",
                                               "c:yVal", "c:smooth", "c:extLst"};
constexpr std::string_view kRadarSeries[] = {"c:idx", "c:order", "c:tx",  "c:spPr", "c:marker",
                                             "c:dPt", "c:dLbls", "c:cat", "c:val",  "c:extLst"};
constexpr std::string_view kBarSeries[] = {"c:idx",   "c:order",     "c:tx",      "c:spPr", "c:invertIfNegative",
                                           "c:pictureOptions",       "c:dPt",     "c:dLbls", "c:trendline",
                                           "c:errBars", "c:cat",     "c:val",     "c:shape", "c:extLst"};
constexpr std::string_view kBubbleSeries[] = {"c:idx",   "c:order", "c:tx",    "c:spPr",       "c:invertIfNegative",
                                              "c:dPt",   "c:dLbls", "c:trendline", "c:errBars", "c:xVal",
                                              "c:yVal",  "c:bubbleSize", "c:bubble3D", "c:extLst"};
constexpr std::string_view kAreaSeries[] = {"c:idx",   "c:order",     "c:tx",      "c:spPr", "c:pictureOptions", "c:dPt",
                                            "c:dLbls", "c:trendline", "c:errBars", "c:cat",  "c:val",            "c:extLst"};
constexpr std::string_view kPieSeries[] = {"c:idx", "c:order", "c:tx",  "c:spPr", "c:explosion",
                                           "c:dPt", "c:dLbls", "c:cat", "c:val",  "c:extLst"};
constexpr std::string_view kSurfaceSeries[] = {"c:idx", "c:order", "c:tx",       "c:spPr",
                                               "c:cat", "c:val",   "c:bubble3D", "c:extLst"};

struct SeriesType {
  std::string_view group;  // the chart group element's local name
  std::span<const std::string_view> children;
};

constexpr SeriesType kSeriesTypes[] = {
    {"lineChart", kLineSeries},      {"line3DChart", kLineSeries},     {"stockChart", kLineSeries},
    {"scatterChart", kScatterSeries}, {"radarChart", kRadarSeries},     {"barChart", kBarSeries},
    {"bar3DChart", kBarSeries},      {"bubbleChart", kBubbleSeries},   {"areaChart", kAreaSeries},
    {"area3DChart", kAreaSeries},    {"pieChart", kPieSeries},         {"pie3DChart", kPieSeries},
    {"doughnutChart", kPieSeries},   {"ofPieChart", kPieSeries},       {"surfaceChart", kSurfaceSeries},
    {"surface3DChart", kSurfaceSeries},
};

// The local name of the chart group element ("barChart") that holds the series starting at
// `series_begin`: the last group opened before it and not closed before it; empty when there is none.
std::string_view series_group(std::string_view text, size_t series_begin) {
  for (size_t at = text.rfind("<c:", series_begin); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : text.rfind("<c:", at - 1)) {
    size_t end = at + 3;
    while (end < text.size() && !ends_element_name(text, end) && text[end] != '/') ++end;
    const std::string_view name = text.substr(at + 3, end - at - 3);
    if (!name.ends_with("Chart")) continue;
    if (find_literal(text, fmt::format("</c:{}>", name), at, series_begin)) return {};
    return name;
  }
  return {};
}

// The children a series of that group has, in schema order; empty for a group the patcher does not know.
std::span<const std::string_view> series_children(std::string_view group) {
  for (const SeriesType& type : kSeriesTypes) {
    if (type.group == group) return type.children;
  }
  return {};
}

// The groups whose series have the child `name`, for the message refusing it elsewhere.
std::string groups_with_child(std::string_view name) {
  std::vector<std::string_view> groups;
  for (const SeriesType& type : kSeriesTypes) {
    if (std::find(type.children.begin(), type.children.end(), name) != type.children.end()) groups.push_back(type.group);
  }
  return fmt::format("{}", fmt::join(groups, ", "));
}

// Where the children of a series text (from its "<c:ser" through its "</c:ser>") start.
Result<size_t> series_body(std::string_view series) {
  const std::optional<TextSpan> tag = find_opening_tag(series, 0);
  if (!tag) return fail(kMsgChartSeriesUnterminated);
  return tag->end;
}

// The series with `element` (the whole new child, qualified name `name`) put at its schema place among
// the series' children, when the series' group gives its series such a child; refused otherwise.
Result<std::string> insert_series_child(std::string_view series, std::string_view group, std::string_view name,
                                        std::string_view element) {
  const std::span<const std::string_view> order = series_children(group);
  const auto own = std::find(order.begin(), order.end(), name);
  if (own == order.end()) return fail(msg_chart_series_child_not_allowed(name.substr(2), group, groups_with_child(name)));
  Result<size_t> body = series_body(series);
  if (!body) return fail(std::move(body.error()));
  const std::optional<size_t> at = find_child_insert_position(series, *body, order.subspan(own - order.begin() + 1));
  if (!at) return fail(kMsgChartSeriesUnterminated);
  return insert_text(series, *at, element);
}

// The val of the direct child `name` ("c:smooth") of the element whose opening tag ends at `body`
// replaced by `value`, in the quotes it is written in (either kind, white space around "=" as XML
// allows); the value needs no escaping (a symbol of the queue's fixed list, digits, or a flag). An
// empty optional when the element has no such child: an element of that name deeper down (a data
// point's marker, a data-label's delete, a smooth in an extension) is never the one meant.
Result<std::optional<std::string>> replace_child_val(std::string_view text, size_t body, std::string_view name,
                                                     std::string_view missing_val, std::string_view value) {
  const std::optional<size_t> element = find_direct_child(text, body, name);
  if (!element) return std::optional<std::string>();
  const std::optional<TextSpan> tag = find_opening_tag(text, *element);
  if (!tag) return fail(kMsgChartSeriesMarkerUnterminated);
  const std::expected<TextSpan, AttributeFault> found = find_attribute_value(text, *tag, "val=");
  if (!found && found.error() == AttributeFault::Unterminated) return fail(kMsgChartSeriesMarkerUnterminated);
  if (!found) return fail(std::string(missing_val));
  return std::optional<std::string>(splice(text, *found, value));
}

// A flag child of the series (smooth, invertIfNegative, delete): set where the series has it, added
// where its group's series have it, refused otherwise.
struct FlagField {
  std::optional<bool> ChartSeriesEdit::*member;
  std::string_view name;
  std::string_view missing_val;
  std::string_view never_added;  // the refusal of a child that is never added; empty when it may be
};

constexpr FlagField kFlagFields[] = {
    {&ChartSeriesEdit::smooth, "c:smooth", kMsgChartSeriesSmoothMissingVal, {}},
    {&ChartSeriesEdit::invert_if_negative, "c:invertIfNegative", kMsgChartSeriesInvertMissingVal, {}},
    // No series type has a delete child of its own: one written there is set, none is ever made up.
    {&ChartSeriesEdit::deleted, "c:delete", kMsgChartSeriesDeleteMissingVal, kMsgChartSeriesDeleteMissing},
};

Result<std::string> patch_series_flag(std::string series, std::string_view group, const FlagField& field, bool flag) {
  Result<size_t> body = series_body(series);
  if (!body) return fail(std::move(body.error()));
  const std::string_view value = flag ? "1" : "0";
  Result<std::optional<std::string>> replaced = replace_child_val(series, *body, field.name, field.missing_val, value);
  if (!replaced) return fail(std::move(replaced.error()));
  if (*replaced) return std::move(**replaced);
  if (!field.never_added.empty()) return fail(std::string(field.never_added));
  return insert_series_child(series, group, field.name, fmt::format("<{} val=\"{}\"/>", field.name, value));
}

// A child of the series' marker, whose children are symbol, size, spPr and extLst in this order.
struct MarkerField {
  std::string_view name;
  std::string_view missing_val;
  std::span<const std::string_view> later;  // the marker children the schema orders after it
};
constexpr std::string_view kMarkerChildren[] = {"c:symbol", "c:size", "c:spPr", "c:extLst"};
constexpr MarkerField kSymbolField = {"c:symbol", kMsgChartMarkerSymbolMissingVal,
                                      std::span<const std::string_view>(kMarkerChildren).subspan(1)};
constexpr MarkerField kSizeField = {"c:size", kMsgChartMarkerSizeMissingVal,
                                    std::span<const std::string_view>(kMarkerChildren).subspan(2)};

// The marker symbol and size: set in the series' own marker, each added at its place there when the
// marker lacks it, and the marker itself added where the series' group gives its series one.
Result<std::string> patch_series_marker(std::string series, std::string_view group, const ChartSeriesEdit& edit) {
  std::optional<std::string> size;
  if (edit.marker_size) size = fmt::format("{}", *edit.marker_size);
  if (!edit.marker_symbol && !size) return series;
  Result<size_t> body = series_body(series);
  if (!body) return fail(std::move(body.error()));
  std::optional<size_t> marker = find_direct_child(series, *body, "c:marker");
  if (!marker) {
    Result<std::string> added = insert_series_child(series, group, "c:marker", "<c:marker></c:marker>");
    if (!added) return added;
    series = std::move(*added);
    marker = find_direct_child(series, *body, "c:marker");
    if (!marker) return fail(kMsgChartSeriesUnterminated);
  }
  std::optional<TextSpan> tag = find_opening_tag(series, *marker);
  if (!tag) return fail(kMsgChartSeriesMarkerUnterminated);
  if (std::string_view(series).substr(0, tag->end).ends_with("/>")) {
    // Written self-closing, without children: opened so that it can take them.
    series = splice(series, {tag->end - 2, tag->end}, "></c:marker>");
    tag->end -= 1;
  }
  const std::pair<const MarkerField*, const std::optional<std::string>*> fields[] = {{&kSymbolField, &edit.marker_symbol},
                                                                                     {&kSizeField, &size}};
  for (const auto& [field, value] : fields) {
    if (!*value) continue;
    Result<std::optional<std::string>> replaced =
        replace_child_val(series, tag->end, field->name, field->missing_val, **value);
    if (!replaced) return fail(std::move(replaced.error()));
    if (*replaced) {
      series = std::move(**replaced);
      continue;
    }
    const std::optional<size_t> at = find_child_insert_position(series, tag->end, field->later);
    if (!at) return fail(kMsgChartSeriesMarkerUnterminated);
    series = insert_text(series, *at, fmt::format("<{} val=\"{}\"/>", field->name, **value));
  }
  return series;
}

Result<std::string> patch_one_series(std::string series, std::string_view group, const ChartSeriesEdit& edit) {
  for (const FormulaField& field : kFormulaFields) {
    const std::optional<std::string>& formula = edit.*field.member;
    if (!formula) continue;
    Result<std::string> patched = patch_chart_series_formula(series, field.container, *formula);
    if (!patched) return patched;
    series = std::move(*patched);
  }
  Result<std::string> marked = patch_series_marker(std::move(series), group, edit);
  if (!marked) return marked;
  series = std::move(*marked);
  for (const FlagField& field : kFlagFields) {
    const std::optional<bool>& flag = edit.*field.member;
    if (!flag) continue;
    Result<std::string> patched = patch_series_flag(std::move(series), group, field, *flag);
    if (!patched) return patched;
    series = std::move(*patched);
  }
  return series;
}

}  // namespace

Result<TextSpan> find_chart_series_element(std::string_view text, uint64_t index) {
  constexpr std::string_view kClose = "</c:ser>";
  size_t cursor = 0;
  for (uint64_t i = 0;; ++i) {
    const std::optional<size_t> plain = find_literal(text, "<c:ser>", cursor);
    const std::optional<size_t> spaced = find_literal(text, "<c:ser ", cursor);
    if (!plain && !spaced) return fail(msg_chart_series_index_out_of_range(index));
    const size_t start = std::min(plain.value_or(kTextEnd), spaced.value_or(kTextEnd));
    const std::optional<size_t> close = find_literal(text, kClose, start);
    if (!close) return fail(kMsgChartSeriesUnterminated);
    cursor = *close + kClose.size();
    if (i == index) return TextSpan{start, cursor};
  }
}

Result<std::string> patch_chart_series_formula(std::string_view series, std::string_view container,
                                               std::string_view formula) {
  // The series' own container only: a data label or a trendline label of the series holds a
  // <c:tx> of its own (its text from a cell), which a series without a name must not lend.
  Result<size_t> body = series_body(series);
  if (!body) return fail(std::move(body.error()));
  const std::string_view name = container.substr(1, container.size() - 2);
  const std::optional<size_t> open = find_direct_child(series, *body, name);
  if (!open) return fail(msg_chart_series_reference_missing(container));
  const std::optional<TextSpan> tag = find_opening_tag(series, *open);
  if (!tag) return fail(msg_chart_series_reference_unterminated(container));
  // A self-closing container holds no reference.
  if (series[tag->end - 2] == '/') return fail(msg_chart_series_reference_missing_formula(container));
  // "<c:tx>" closes with "</c:tx>": the container's name after its "<".
  const std::string close = fmt::format("</{}", name);
  const size_t inside = tag->end;
  const std::optional<size_t> end = find_literal(series, close, inside);
  if (!end) return fail(msg_chart_series_reference_unterminated(container));
  const std::optional<size_t> f = find_literal(series, "<c:f>", inside, *end);
  if (!f) return fail(msg_chart_series_reference_missing_formula(container));
  const size_t formula_begin = *f + 5;
  const std::optional<size_t> formula_end = find_literal(series, "</c:f>", formula_begin);
  if (!formula_end) return fail(kMsgChartSeriesFormulaUnterminated);
  return splice(series, {formula_begin, *formula_end}, xml_escape(formula));
}

Result<std::string> patch_chart_series(std::string_view text, const ChartSeriesEdits& edits) {
  std::string out(text);
  for (uint64_t index : keys_descending(edits)) {
    Result<TextSpan> series = find_chart_series_element(out, index);
    if (!series) return fail(std::move(series.error()));
    Result<std::string> patched = patch_one_series(std::string(std::string_view(out).substr(series->begin, series->size())),
                                                   series_group(out, series->begin), edits.at(index));
    if (!patched) return fail(std::move(patched.error()));
    out = splice(out, *series, *patched);
  }
  return out;
}

}  // namespace vorpane
