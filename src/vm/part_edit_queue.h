// Pending edits of chart, drawing and pivot-cache parts, keyed by part path, applied by the writer
// when it rewrites the source package. Only the records live here, so that VmState can hold the
// queue; the operations that validate and store edits are in parts/. A new state has nothing
// queued; a fork copies the queue whole; undo, redo and transactions never touch it.
//
// Every map is an absl hash map, whose iteration order is seeded and never relied on: the writer
// looks entries up by key or sorts what it reads.
#pragma once

#include "types/value.h"

#include "types/flat_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

// One chart series; an absent field keeps what the source part has.
struct ChartSeriesEdit {
  std::optional<std::string> name_formula;
  std::optional<std::string> categories_formula;
  std::optional<std::string> values_formula;
  std::optional<std::string> marker_symbol;
  std::optional<std::vector<std::string>> cached_categories;
  std::optional<std::vector<std::string>> cached_values;
  std::optional<uint32_t> marker_size;
  std::optional<bool> smooth;
  std::optional<bool> invert_if_negative;
  std::optional<bool> deleted;
  friend bool operator==(const ChartSeriesEdit&, const ChartSeriesEdit&) = default;
};

// The first data-label block of a chart part.
struct ChartDataLabelsEdit {
  std::optional<std::string> position;
  std::optional<std::string> number_format;
  std::optional<std::string> separator;
  std::optional<bool> show_value;
  std::optional<bool> show_category;
  std::optional<bool> show_series_name;
  std::optional<bool> show_percent;
  std::optional<bool> show_leader_lines;
  std::optional<bool> show_bubble_size;
  std::optional<bool> show_legend_key;
  friend bool operator==(const ChartDataLabelsEdit&, const ChartDataLabelsEdit&) = default;
};

// New cell span of one two-cell anchor, 1-based; all four at least 1, the end not before the start.
struct DrawingAnchorEdit {
  uint32_t from_row = 1;
  uint32_t from_col = 1;
  uint32_t to_row = 1;
  uint32_t to_col = 1;
  friend bool operator==(const DrawingAnchorEdit&, const DrawingAnchorEdit&) = default;
};

// At least one component is present; an absent one leaves the attribute as it is.
struct DrawingShapeFlipEdit {
  std::optional<bool> flip_horizontal;
  std::optional<bool> flip_vertical;
  friend bool operator==(const DrawingShapeFlipEdit&, const DrawingShapeFlipEdit&) = default;
};

struct PivotCacheEdit {
  std::optional<std::string> source_sheet;
  std::optional<std::string> source_ref;
  FlatMap<uint64_t, std::string> field_captions;
  std::optional<bool> refresh_on_load;
  friend bool operator==(const PivotCacheEdit&, const PivotCacheEdit&) = default;
};

struct NewChartSeries {
  std::string categories_formula;
  std::string values_formula;
  std::vector<Value> categories_cells;
  std::vector<Value> values_cells;
  std::optional<std::string> title;
};

// A chart part the save creates; the entry at position i is "xl/charts/chart-new-{i+1}.xml".
struct NewChart {
  std::string drawing_part;
  std::string chart_type;  // "line", "bar", "area" or "pie"
  std::string categories_formula;
  std::string values_formula;
  std::vector<Value> categories_cells;  // read when the chart was queued
  std::vector<Value> values_cells;
  std::vector<NewChartSeries> extra_series;  // at most 64
  std::optional<std::string> title;
  uint32_t from_row = 1;
  uint32_t from_col = 1;
  uint32_t to_row = 1;
  uint32_t to_col = 1;
};

template <class V>
using PartMap = FlatMap<std::string, V>;
template <class V>
using IndexedPartMap = FlatMap<std::string, FlatMap<uint64_t, V>>;
using RunKey = std::pair<uint64_t, uint64_t>;  // (anchor index, run index)

struct PartEditQueue {
  // Declared here and defaulted in part_edit_queue.cpp: copying and destroying all these maps is
  // compiled once, not in every file that holds a queue.
  PartEditQueue();
  PartEditQueue(const PartEditQueue&);
  PartEditQueue(PartEditQueue&&) noexcept;
  PartEditQueue& operator=(const PartEditQueue&);
  PartEditQueue& operator=(PartEditQueue&&) noexcept;
  ~PartEditQueue();

  IndexedPartMap<ChartSeriesEdit> chart_series;
  IndexedPartMap<std::string> chart_series_line_colors;  // six upper-case hex digits
  IndexedPartMap<std::string> chart_series_fill_colors;
  PartMap<std::string> chart_titles;
  PartMap<std::string> chart_legend_positions;
  PartMap<uint32_t> chart_styles;
  PartMap<bool> chart_legend_overlays;
  PartMap<ChartDataLabelsEdit> chart_data_labels;
  IndexedPartMap<std::string> chart_axis_titles;
  PartMap<PivotCacheEdit> pivot_caches;
  IndexedPartMap<DrawingAnchorEdit> drawing_anchors;
  IndexedPartMap<std::string> drawing_shape_names;
  IndexedPartMap<std::string> drawing_shape_descriptions;
  IndexedPartMap<std::string> drawing_shape_titles;
  IndexedPartMap<std::string> drawing_shape_texts;
  FlatMap<std::string, FlatMap<RunKey, std::string>> drawing_shape_text_runs;
  IndexedPartMap<bool> drawing_shape_hidden;
  IndexedPartMap<uint32_t> drawing_shape_rotations;
  IndexedPartMap<DrawingShapeFlipEdit> drawing_shape_flips;
  IndexedPartMap<std::string> drawing_shape_fills;  // eight hex digits AARRGGBB
  IndexedPartMap<std::string> drawing_shape_line_colors;
  IndexedPartMap<uint32_t> drawing_shape_line_widths;  // EMU
  IndexedPartMap<std::string> drawing_shape_line_dashes;
  IndexedPartMap<std::string> drawing_shape_geometries;
  std::vector<NewChart> new_charts;
};

}  // namespace vorpane
