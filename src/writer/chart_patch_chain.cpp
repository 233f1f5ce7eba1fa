#include "writer/chart_patch_chain.h"

#include "parts/chart/chart_part_patchers.h"
#include "parts/chart/chart_series_patchers.h"
#include "parts/chart/part_text_splice.h"
#include "reader/xml/xml_unescape.h"
#include "types/unicode_case.h"
#include "writer/source_package_plan.h"

#include <absl/strings/string_view.h>

#include <algorithm>
#include <optional>

namespace vorpane {
namespace {

using Q = PartEditQueue;

// The queue's maps are keyed by std::string with abseil's own string view for lookups.
template <auto Member>
const auto* entry_of(const ChartChainInput& in) {
  const auto& map = in.queue.*Member;
  const auto found = map.find(absl::string_view(in.part_name.data(), in.part_name.size()));
  return found == map.end() ? nullptr : &found->second;
}

template <auto Member>
bool has_entry(const ChartChainInput& in, std::string_view) {
  return entry_of<Member>(in) != nullptr;
}

// Sheet references follow renames into the chart formulas (every "<c:f>" element). Until that
// rewrite is in this build, a part needs it when one of its formulas names a renamed sheet, read
// as written and with its entities resolved, ignoring letter case as sheet names do; a formula
// left unterminated counts as needing it too, so the refusal errs on the safe side. A relationships
// part under xl/charts/ is copied raw whatever the chain does, so it never needs it.
bool names_renamed_sheet(const ChartChainInput& in, std::string_view text) {
  if (!in.rename_only || in.sheet_renames.empty() || !in.part_name.ends_with(".xml")) return false;
  const auto names_old_sheet = [&](std::string_view formula) {
    const std::string lowered = unicode_to_lower(formula);
    return std::any_of(in.sheet_renames.begin(), in.sheet_renames.end(),
                       [&](const auto& rename) { return lowered.find(rename.first) != std::string::npos; });
  };
  size_t from = 0;
  while (std::optional<size_t> open = find_literal(text, "<c:f>", from)) {
    const std::optional<size_t> close = find_literal(text, "</c:f>", *open + 5);
    if (!close) return true;
    const std::string_view formula = text.substr(*open + 5, *close - *open - 5);
    if (names_old_sheet(formula) || names_old_sheet(xml_unescape(formula).view())) return true;
    from = *close + 6;
  }
  return false;
}

// The cache half of the series step changes a part only where a record carries cached points;
// series selection, the rest of it, is the series patcher's own.
bool has_series_cache_points(const ChartChainInput& in, std::string_view) {
  const ChartSeriesEdits* edits = entry_of<&Q::chart_series>(in);
  return edits != nullptr && std::any_of(edits->begin(), edits->end(), [](const auto& entry) {
           return entry.second.cached_categories.has_value() || entry.second.cached_values.has_value();
         });
}

bool has_data_label_flags(const ChartChainInput& in, std::string_view) {
  const ChartDataLabelsEdit* edit = entry_of<&Q::chart_data_labels>(in);
  return edit != nullptr && (edit->show_value || edit->show_category || edit->show_series_name ||
                             edit->show_percent || edit->show_leader_lines || edit->show_bubble_size ||
                             edit->show_legend_key);
}

bool has_data_label_texts(const ChartChainInput& in, std::string_view) {
  const ChartDataLabelsEdit* edit = entry_of<&Q::chart_data_labels>(in);
  return edit != nullptr && (edit->position || edit->number_format || edit->separator);
}

Result<std::string> apply_series(const ChartChainInput& in, std::string_view text) {
  return patch_chart_series(text, *entry_of<&Q::chart_series>(in));
}

Result<std::string> apply_title(const ChartChainInput& in, std::string_view text) {
  return patch_chart_title_text(text, *entry_of<&Q::chart_titles>(in));
}

Result<std::string> apply_style(const ChartChainInput& in, std::string_view text) {
  return patch_chart_style(text, *entry_of<&Q::chart_styles>(in));
}

Result<std::string> apply_axis_titles(const ChartChainInput& in, std::string_view text) {
  return patch_chart_axis_title(text, *entry_of<&Q::chart_axis_titles>(in));
}

Result<std::string> apply_legend_overlay(const ChartChainInput& in, std::string_view text) {
  return patch_chart_legend_overlay(text, *entry_of<&Q::chart_legend_overlays>(in));
}

struct ChartChainStep {
  bool (*runs)(const ChartChainInput&, std::string_view text);
  // None while the step's patchers are not in this build.
  Result<std::string> (*apply)(const ChartChainInput&, std::string_view text);
};

// In this order: sheet references, series (fields, then caches), line and fill colours, title,
// legend position, style, axis titles, legend overlay, data-label flags, then the data labels'
// position, number format and separator.
constexpr ChartChainStep kChartChain[] = {
    {names_renamed_sheet, nullptr},
    {has_entry<&Q::chart_series>, apply_series},
    {has_series_cache_points, nullptr},
    {has_entry<&Q::chart_series_line_colors>, nullptr},
    {has_entry<&Q::chart_series_fill_colors>, nullptr},
    {has_entry<&Q::chart_titles>, apply_title},
    {has_entry<&Q::chart_legend_positions>, nullptr},
    {has_entry<&Q::chart_styles>, apply_style},
    {has_entry<&Q::chart_axis_titles>, apply_axis_titles},
    {has_entry<&Q::chart_legend_overlays>, apply_legend_overlay},
    {has_data_label_flags, nullptr},
    {has_data_label_texts, nullptr},
};

}  // namespace

Result<std::string> run_chart_patch_chain(const ChartChainInput& input, std::string text) {
  for (const ChartChainStep& step : kChartChain) {
    if (!step.runs(input, text)) continue;
    if (step.apply == nullptr) return fail(msg_part_patch_unavailable(input.part_name));
    Result<std::string> next = step.apply(input, text);
    if (!next) return next;
    text = std::move(*next);
  }
  return text;
}

}  // namespace vorpane
