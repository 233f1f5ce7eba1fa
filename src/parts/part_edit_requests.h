// The queue operations behind the chart, drawing and pivot-cache edit methods of Vm: each checks
// (loaded workbook, part path, its own arguments, in that order) and only then stores its entry in
// the PartEditQueue of the state, so a failed call leaves the queue as it was. Nothing is read from
// the package here; the writer applies the entries when it rewrites the source package.
#pragma once

#include "types/result.h"
#include "vm/part_edit_queue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// The positions a chart's data labels may take, as the chart part writes them (c:dLblPos val=).
inline constexpr std::array<std::string_view, 9> kDataLabelPositions = {"bestFit", "b",      "ctr", "inBase", "inEnd",
                                                                        "l",       "outEnd", "r",   "t"};

struct VmState;

// --- shared checks ---------------------------------------------------------------------------
// Edits need a workbook loaded from .xlsx or .xlsm: only its package is rewritten on save, so an
// edit queued for any other workbook could never be applied.
bool has_source_package(const VmState& state);
// The part an edit is aimed at must be in the source package: an edit of a part the package lacks
// could only fail at save. Refused with "the source workbook has no part {part}", or with why the
// package could not be read.
Result<void> check_source_has_part(const VmState& state, std::string_view part);
bool is_chart_part_path(std::string_view path);
bool is_drawing_part_path(std::string_view path);  // also refuses "/_rels/"
bool is_pivot_cache_part_path(std::string_view path);
// A code point below U+0020 or in U+007F..U+009F.
bool has_control_character(std::string_view text);
// Longest text (in UTF-8 bytes) of a queued title, formula, name or point.
inline constexpr size_t kPartEditTextLimit = 16384;
// A chart series formula: 1..=16,384 bytes ("chart {kind} formula must be 1..=16384 bytes"), then no
// control character ("chart {kind} formula contains a control character").
Result<void> check_chart_formula(std::string_view formula, std::string_view kind);

// --- charts ----------------------------------------------------------------------------------
using SeriesFlag = std::optional<bool> ChartSeriesEdit::*;
using DataLabelFlag = std::optional<bool> ChartDataLabelsEdit::*;

Result<void> queue_chart_style_edit(VmState& state, std::string_view part, uint32_t style);
Result<void> queue_chart_title_edit(VmState& state, std::string_view part, std::string_view text);
Result<void> queue_chart_axis_title_edit(VmState& state, std::string_view part, uint64_t axis_index,
                                         std::string_view text);
Result<void> queue_chart_legend_position_edit(VmState& state, std::string_view part, std::string_view position);
Result<void> queue_chart_legend_overlay_edit(VmState& state, std::string_view part, bool overlay);
// smooth, invert_if_negative or deleted.
Result<void> queue_chart_series_flag_edit(VmState& state, std::string_view part, uint64_t series_index,
                                          SeriesFlag flag, bool value);
Result<void> queue_chart_series_formulas_edit(VmState& state, std::string_view part, uint64_t series_index,
                                              std::optional<std::string_view> categories,
                                              std::optional<std::string_view> values);
Result<void> queue_chart_series_name_formula_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                  std::string_view name_formula);
Result<void> queue_chart_series_cache_edit(VmState& state, std::string_view part, uint64_t series_index,
                                           const std::optional<std::vector<std::string>>& categories,
                                           const std::optional<std::vector<std::string>>& values);
Result<void> queue_chart_series_marker_symbol_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                   std::string_view symbol);
Result<void> queue_chart_series_marker_size_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                 uint32_t size);
Result<void> queue_chart_series_fill_color_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                std::string_view color);
Result<void> queue_chart_series_line_color_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                std::string_view color);
// show_value, show_category, … show_legend_key.
Result<void> queue_chart_data_labels_flag_edit(VmState& state, std::string_view part, DataLabelFlag flag,
                                               bool value);
Result<void> queue_chart_data_labels_position_edit(VmState& state, std::string_view part, std::string_view position);
Result<void> queue_chart_data_labels_number_format_edit(VmState& state, std::string_view part,
                                                        std::string_view number_format);
Result<void> queue_chart_data_labels_separator_edit(VmState& state, std::string_view part,
                                                    std::string_view separator);
// "finite decimal number" of a cached value point: sign, digits with an optional point, exponent.
bool is_finite_decimal(std::string_view text);


// --- drawings --------------------------------------------------------------------------------
using DrawingTextMember = IndexedPartMap<std::string> PartEditQueue::*;

Result<void> queue_drawing_anchor_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                       const DrawingAnchorEdit& cells);
Result<void> queue_drawing_shape_name_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                           std::string_view name);
Result<void> queue_drawing_shape_description_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                                  std::string_view description);
Result<void> queue_drawing_shape_title_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                            std::string_view title);
Result<void> queue_drawing_shape_text_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                           std::string_view text);
Result<void> queue_drawing_shape_text_run_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                               uint64_t run_index, std::string_view text);
Result<void> queue_drawing_shape_hidden_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                             bool hidden);
// `degrees` is read as unsigned, so a negative value fails the 0..=359 test.
Result<void> queue_drawing_shape_rotation_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                               uint32_t degrees);
Result<void> queue_drawing_shape_flip_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                           DrawingShapeFlipEdit flip);
Result<void> queue_drawing_shape_fill_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                           std::string_view color);
Result<void> queue_drawing_shape_line_color_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                                 std::string_view color);
Result<void> queue_drawing_shape_line_width_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                                 double width_points);
Result<void> queue_drawing_shape_line_dash_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                                std::string_view dash);
Result<void> queue_drawing_shape_geometry_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                               std::string_view preset);


// --- pivot caches ----------------------------------------------------------------------------
// Sets both source fields (one not given becomes absent) and keeps captions and the refresh flag
// queued earlier for the part.
Result<void> queue_pivot_worksheet_source_edit(VmState& state, std::string_view part,
                                               std::optional<std::string_view> sheet,
                                               std::optional<std::string_view> reference);
Result<void> queue_pivot_cache_refresh_on_load_edit(VmState& state, std::string_view part, bool enabled);
Result<void> queue_pivot_cache_field_caption_edit(VmState& state, std::string_view part, uint64_t field_index,
                                                  std::string_view caption);

// --- new charts ------------------------------------------------------------------------------
struct NewChartRequest {
  std::string_view drawing_part;
  std::string_view chart_type;
  std::string_view categories;
  std::string_view values;
  std::optional<std::string_view> title;
  uint32_t from_row = 1;
  uint32_t from_col = 1;
  uint32_t to_row = 15;
  uint32_t to_col = 8;
};

// The generated part path "xl/charts/chart-new-{N}.xml".
Result<std::string> queue_new_chart(VmState& state, const NewChartRequest& request);
Result<void> queue_new_chart_series(VmState& state, std::string_view chart_part, std::string_view categories,
                                    std::string_view values, std::optional<std::string_view> title);
// The stored values of the cells a chart formula names ("Sheet1!$A$1:$A$3"), row by row; empty
// when the formula names no readable range or the rectangle exceeds the read limit.
std::vector<Value> parse_chart_formula_ref(const VmState& state, std::string_view formula);

}  // namespace vorpane
