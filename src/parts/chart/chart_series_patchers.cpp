#include "parts/chart/chart_series_patchers.h"

#include "parts/chart/part_patch_messages.h"
#include "parts/chart/part_text_splice.h"
#include "types/text_quote.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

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

std::optional<std::string> flag_value(const std::optional<bool>& flag) {
  if (!flag) return std::nullopt;
  return std::string(*flag ? "1" : "0");
}

struct ChildField {
  std::string_view element;  // "<c:size": the element start, its name ended by white space, "/" or ">"
  std::string_view missing_val;
  std::optional<std::string> (*value)(const ChartSeriesEdit&);
};

constexpr ChildField kChildFields[] = {
    {"<c:symbol", kMsgChartMarkerSymbolMissingVal, [](const ChartSeriesEdit& e) { return e.marker_symbol; }},
    {"<c:size", kMsgChartMarkerSizeMissingVal,
     [](const ChartSeriesEdit& e) -> std::optional<std::string> {
       if (!e.marker_size) return std::nullopt;
       return fmt::format("{}", *e.marker_size);
     }},
    {"<c:smooth", kMsgChartSeriesSmoothMissingVal, [](const ChartSeriesEdit& e) { return flag_value(e.smooth); }},
    {"<c:invertIfNegative", kMsgChartSeriesInvertMissingVal,
     [](const ChartSeriesEdit& e) { return flag_value(e.invert_if_negative); }},
    {"<c:delete", kMsgChartSeriesDeleteMissingVal, [](const ChartSeriesEdit& e) { return flag_value(e.deleted); }},
};

// The first start of `element` in the series whose name ends there ("<c:size" is not "<c:sizeX").
std::optional<size_t> find_series_child(std::string_view series, std::string_view element) {
  for (std::optional<size_t> at = find_literal(series, element); at; at = find_literal(series, element, *at + 1)) {
    const size_t after = *at + element.size();
    if (ends_element_name(series, after) || (after < series.size() && series[after] == '/')) return at;
  }
  return std::nullopt;
}

// The value of a series child element, between the quotes it is written in (either kind, white
// space around "=" as XML allows); the value needs no escaping (a symbol of the queue's fixed list,
// digits, or a flag).
Result<std::string> patch_series_child_value(std::string_view series, const ChildField& field,
                                             std::string_view value) {
  const std::optional<size_t> element = find_series_child(series, field.element);
  if (!element) return fail(kMsgChartSeriesMarkerMissing);
  const std::optional<TextSpan> tag = find_opening_tag(series, *element);
  if (!tag) return fail(kMsgChartSeriesMarkerUnterminated);
  const std::expected<TextSpan, AttributeFault> found = find_attribute_value(series, *tag, "val=");
  if (!found && found.error() == AttributeFault::Unterminated) return fail(kMsgChartSeriesMarkerUnterminated);
  if (!found) return fail(std::string(field.missing_val));
  return splice(series, *found, value);
}

Result<std::string> patch_one_series(std::string series, const ChartSeriesEdit& edit) {
  for (const FormulaField& field : kFormulaFields) {
    const std::optional<std::string>& formula = edit.*field.member;
    if (!formula) continue;
    Result<std::string> patched = patch_chart_series_formula(series, field.container, *formula);
    if (!patched) return patched;
    series = std::move(*patched);
  }
  for (const ChildField& field : kChildFields) {
    const std::optional<std::string> value = field.value(edit);
    if (!value) continue;
    Result<std::string> patched = patch_series_child_value(series, field, *value);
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
  const std::optional<size_t> open = find_literal(series, container);
  if (!open) return fail(msg_chart_series_reference_missing(container));
  // "<c:tx>" closes with "</c:tx>": the container's name after its "<".
  const std::string close = fmt::format("</{}", container.substr(1));
  const size_t inside = *open + container.size();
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
    Result<std::string> patched =
        patch_one_series(std::string(std::string_view(out).substr(series->begin, series->size())), edits.at(index));
    if (!patched) return fail(std::move(patched.error()));
    out = splice(out, *series, *patched);
  }
  return out;
}

}  // namespace vorpane
