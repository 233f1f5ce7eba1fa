/*
 * Snapshots and restores one part's share of the edit queue. Both functions walk the same tuple of
 * member pointers, so a map listed there is covered by the copy and by the restore alike. The copy
 * has to be taken before the queue is changed, and restoring moves out of it, so one `kept` serves
 * one rollback.
 */
#include "python/part_edit_rollback.h"

#include "workbook/entry_keep.h"

#include <tuple>
#include <utility>

namespace vorpane::py {
namespace {

// Every map of the queue keyed by a part path. A map added to PartEditQueue belongs here.
constexpr auto kPartEditMaps = std::tuple{
    &PartEditQueue::chart_series,          &PartEditQueue::chart_series_line_colors,
    &PartEditQueue::chart_series_fill_colors, &PartEditQueue::chart_titles,
    &PartEditQueue::chart_legend_positions, &PartEditQueue::chart_styles,
    &PartEditQueue::chart_legend_overlays, &PartEditQueue::chart_data_labels,
    &PartEditQueue::chart_axis_titles,     &PartEditQueue::pivot_caches,
    &PartEditQueue::drawing_anchors,       &PartEditQueue::drawing_shape_names,
    &PartEditQueue::drawing_shape_descriptions, &PartEditQueue::drawing_shape_titles,
    &PartEditQueue::drawing_shape_texts,   &PartEditQueue::drawing_shape_text_runs,
    &PartEditQueue::drawing_shape_hidden,  &PartEditQueue::drawing_shape_rotations,
    &PartEditQueue::drawing_shape_flips,   &PartEditQueue::drawing_shape_fills,
    &PartEditQueue::drawing_shape_line_colors, &PartEditQueue::drawing_shape_line_widths,
    &PartEditQueue::drawing_shape_line_dashes, &PartEditQueue::drawing_shape_geometries,
};

}  // namespace

void keep_part_edits(PartEditQueue& queue, PartEditQueue& kept, const std::string& part) {
  // The fold applies each member pointer to both queues, so an entry is kept in the same map it
  // came from.
  std::apply([&](auto... member) { (keep_table_entry(queue.*member, kept.*member, part), ...); }, kPartEditMaps);
  // Outside the tuple, so it is copied whole, whichever part is being edited.
  kept.new_charts = queue.new_charts;
}

void put_part_edits_back(PartEditQueue& queue, PartEditQueue& kept, const std::string& part) {
  std::apply([&](auto... member) { (put_table_entry_back(queue.*member, kept.*member, part), ...); },
             kPartEditMaps);
  queue.new_charts = std::move(kept.new_charts);
}

}  // namespace vorpane::py
