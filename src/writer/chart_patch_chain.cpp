#include "writer/chart_patch_chain.h"

#include "parts/chart/chart_colour_patchers.h"
#include "parts/chart/chart_label_patchers.h"
#include "parts/chart/chart_part_patchers.h"
#include "parts/chart/chart_series_caches.h"
#include "parts/chart/chart_series_patchers.h"
#include "parts/chart/part_text_splice.h"
#include "parts/drawingml_prefix.h"
#include "parts/element_prefixes.h"
#include "writer/queued_part_edit.h"


#include <algorithm>
#include <optional>

namespace vorpane {
namespace {

using Q = PartEditQueue;

template <auto Member>
const auto* entry_of(const ChartChainInput& in) {
  return queued_part_edit<Member>(in.queue, in.part_name);
}

template <auto Member>
bool has_entry(const ChartChainInput& in, std::string_view) {
  return entry_of<Member>(in) != nullptr;
}

// Sheet references follow renames into the chart formulas (every "<c:f>" element) when the
// structural edits since load were renames only; a relationships part under xl/charts/ is copied raw
// whatever the chain does, so it is left out.
bool renames_pending(const ChartChainInput& in, std::string_view) {
  return in.rename_only && !in.sheet_renames.empty() && in.part_name.ends_with(".xml");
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

Result<std::string> apply_sheet_references(const ChartChainInput& in, std::string_view text) {
  return rewrite_chart_sheet_references(text, in.sheet_renames);
}

Result<std::string> apply_series(const ChartChainInput& in, std::string_view text) {
  return patch_chart_series(text, *entry_of<&Q::chart_series>(in));
}

Result<std::string> apply_series_caches(const ChartChainInput& in, std::string_view text) {
  return patch_chart_series_cache(text, *entry_of<&Q::chart_series>(in));
}

Result<std::string> apply_line_colours(const ChartChainInput& in, std::string_view text) {
  return patch_chart_series_line_color(text, *entry_of<&Q::chart_series_line_colors>(in));
}

Result<std::string> apply_fill_colours(const ChartChainInput& in, std::string_view text) {
  return patch_chart_series_fill_color(text, *entry_of<&Q::chart_series_fill_colors>(in));
}

Result<std::string> apply_legend_position(const ChartChainInput& in, std::string_view text) {
  return patch_chart_legend_position(text, *entry_of<&Q::chart_legend_positions>(in));
}

Result<std::string> apply_data_label_flags(const ChartChainInput& in, std::string_view text) {
  return patch_chart_data_labels_flags(text, *entry_of<&Q::chart_data_labels>(in));
}

Result<std::string> apply_data_label_texts(const ChartChainInput& in, std::string_view text) {
  return patch_chart_data_labels_texts(text, *entry_of<&Q::chart_data_labels>(in));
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
  Result<std::string> (*apply)(const ChartChainInput&, std::string_view text);
};

// In this order: sheet references, series (fields, then caches), line and fill colours, title,
// legend position, style, axis titles, legend overlay, data-label flags, then the data labels'
// position, number format and separator.
constexpr ChartChainStep kChartChain[] = {
    {renames_pending, apply_sheet_references},
    {has_entry<&Q::chart_series>, apply_series},
    {has_series_cache_points, apply_series_caches},
    {has_entry<&Q::chart_series_line_colors>, apply_line_colours},
    {has_entry<&Q::chart_series_fill_colors>, apply_fill_colours},
    {has_entry<&Q::chart_titles>, apply_title},
    {has_entry<&Q::chart_legend_positions>, apply_legend_position},
    {has_entry<&Q::chart_styles>, apply_style},
    {has_entry<&Q::chart_axis_titles>, apply_axis_titles},
    {has_entry<&Q::chart_legend_overlays>, apply_legend_overlay},
    {has_data_label_flags, apply_data_label_flags},
    {has_data_label_texts, apply_data_label_texts},
};

}  // namespace

Result<std::string> run_chart_patch_chain(const ChartChainInput& input, std::string text) {
  // A chart written with a default namespace or other prefixes is edited under the usual ones.
  constexpr SearchedPrefix kSearched[] = {{kChartNamespace, "c"}, {kDrawingMlNamespace, "a"}};
  const PrefixRenaming renaming = element_prefix_renaming(text, kSearched);
  if (!renaming.empty()) text = rename_element_prefixes(text, renaming, false);
  for (const ChartChainStep& step : kChartChain) {
    if (!step.runs(input, text)) continue;
    Result<std::string> next = step.apply(input, text);
    if (!next) return next;
    text = std::move(*next);
  }
  if (!renaming.empty()) text = rename_element_prefixes(text, renaming, true);
  return text;
}

}  // namespace vorpane
