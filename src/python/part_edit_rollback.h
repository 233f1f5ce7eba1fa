// Queued part edits that are all or nothing: the queue methods add to maps keyed by the part path
// in steps (the part's entry, the item's entry, then its fields), so one that runs out of memory
// halfway would leave an empty or half-filled edit queued. The wrapper keeps the part's entry of
// every queue map and the queued new charts while the body runs and puts them back when it throws.
// Only the one part's entries are copied, so queueing many edits stays linear.
#pragma once

#include "python/vm_frame.h"
#include "vm/part_edit_queue.h"
#include "workbook/entry_keep.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vorpane::py {

// Every map of the queue keyed by a part path. A map added to PartEditQueue belongs here.
inline constexpr auto kPartEditMaps = std::tuple{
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

// The body of a queue method whose first argument is the part path, made all or nothing.
template <PyObject* (*Body)(VmFields&, const MethodArgs&)>
PyObject* queued_all_or_nothing(VmFields& vm, const MethodArgs& a) {
  PartEditQueue& queue = vm.state.part_edits;
  const std::string part = a.text(0);
  PartEditQueue kept;
  std::apply([&](auto... member) { (keep_table_entry(queue.*member, kept.*member, part), ...); }, kPartEditMaps);
  kept.new_charts = queue.new_charts;
  try {
    return Body(vm, a);
  } catch (...) {
    std::apply([&](auto... member) { (put_table_entry_back(queue.*member, kept.*member, part), ...); },
               kPartEditMaps);
    queue.new_charts = std::move(kept.new_charts);
    throw;
  }
}

}  // namespace vorpane::py
