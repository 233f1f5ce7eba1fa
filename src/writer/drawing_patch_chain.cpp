/*
 * Turns the edits queued for a drawing part into that part's new text, and gives the charts queued
 * on it their own parts in the save plan. The chain is a table of steps, each a test paired with a
 * patch function; a step runs when its test finds something queued for the part, and its output is
 * the next step's input. New charts pass through twice: the chain inserts their anchors, and
 * add_new_chart_parts writes their parts and relationships. Both passes derive part names and
 * relationship ids from the chart's position in the whole queue through the same two functions, so
 * that position must not change between them.
 */
#include "writer/drawing_patch_chain.h"

#include "parts/chart/new_chart_part.h"
#include "parts/drawing/drawing_patchers.h"
#include "parts/drawing/new_chart_anchor.h"
#include "reader/part_paths.h"
#include "writer/content_types_part.h"
#include "writer/queued_part_edit.h"
#include "writer/source_package_scan.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

using Q = PartEditQueue;

// Member picks one of the queue's per-part edits at compile time, so one template serves every
// kind of edit. The result is null when the part has no edit of that kind.
template <auto Member>
const auto* entry_of(const DrawingChainInput& in) {
  return queued_part_edit<Member>(in.queue, in.part_name);
}

template <auto Member>
bool has_entry(const DrawingChainInput& in) {
  return entry_of<Member>(in) != nullptr;
}

bool has_new_chart(const DrawingChainInput& in) { return any_new_chart_on_drawing(in.queue.new_charts, in.part_name); }

// Like the other apply functions that read an entry, this dereferences it unchecked: it may run
// only after has_entry for the same member has returned true.
Result<std::string> apply_anchors(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_anchor(text, *entry_of<&Q::drawing_anchors>(in));
}

// name, descr and title of cNvPr: one map each, the same patcher.
template <auto Member, const char* Attribute>
Result<std::string> apply_cnvpr(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_cnvpr_attribute(text, *entry_of<Member>(in), Attribute);
}
// Named arrays because a string literal cannot be a template argument, while an array with static
// storage can.
constexpr char kName[] = "name";
constexpr char kDescr[] = "descr";
constexpr char kTitle[] = "title";

Result<std::string> apply_first_texts(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_shape_first_text_run(text, *entry_of<&Q::drawing_shape_texts>(in));
}

Result<std::string> apply_text_runs(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_shape_text_run(text, *entry_of<&Q::drawing_shape_text_runs>(in));
}

// The hidden attribute holds "1" or "0".
FlatMap<uint64_t, std::string> hidden_flags_as_text(const FlatMap<uint64_t, bool>& flags) {
  FlatMap<uint64_t, std::string> texts;
  // A false flag becomes "0" and is not left out, so the patcher also receives the shapes that are
  // to be shown.
  for (const auto& [index, hidden] : flags) texts.emplace(index, hidden ? "1" : "0");
  return texts;
}

Result<std::string> apply_hidden(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_cnvpr_attribute(text, hidden_flags_as_text(*entry_of<&Q::drawing_shape_hidden>(in)), "hidden");
}

Result<std::string> apply_rotations(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_shape_rotation(text, *entry_of<&Q::drawing_shape_rotations>(in));
}

Result<std::string> apply_flips(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_shape_flip(text, *entry_of<&Q::drawing_shape_flips>(in));
}

Result<std::string> apply_fills(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_shape_fill(text, *entry_of<&Q::drawing_shape_fills>(in));
}

Result<std::string> apply_line_colors(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_shape_line_color(text, *entry_of<&Q::drawing_shape_line_colors>(in));
}

Result<std::string> apply_line_widths(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_shape_line_width(text, *entry_of<&Q::drawing_shape_line_widths>(in));
}

Result<std::string> apply_line_dashes(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_shape_line_dash(text, *entry_of<&Q::drawing_shape_line_dashes>(in));
}

Result<std::string> apply_geometries(const DrawingChainInput& in, std::string_view text) {
  return patch_drawing_shape_geometry(text, *entry_of<&Q::drawing_shape_geometries>(in));
}

// One anchor per chart queued on this drawing, in queue order, each after the ones before it.
Result<std::string> apply_new_charts(const DrawingChainInput& in, std::string_view text) {
  std::string current(text);
  const std::vector<NewChart>& charts = in.queue.new_charts;
  for (size_t from = 0; const auto next = next_new_chart_on_drawing(charts, from, in.part_name);) {
    // The position counts charts of all drawings, not just this one: with charts queued on A, B,
    // A, the second chart of A has position 2.
    const auto [chart, position] = *next;
    Result<std::string> id =
        new_chart_relationship_id(in.queue, position, in.kept_relationships, in.relationship_numbers);
    if (!id) return fail(std::move(id.error()));
    Result<std::string> inserted =
        insert_new_chart_anchor(current, *id, new_chart_part_name(position), *chart, position);
    if (!inserted) return inserted;
    current = std::move(*inserted);
    // The search resumes after the chart just placed; without the + 1 it would find the same chart
    // again and never end.
    from = position + 1;
  }
  return current;
}

// The test and the patch of a row must name the same queue member, since the patch relies on the
// entry the test found.
struct DrawingChainStep {
  bool (*runs)(const DrawingChainInput&);
  Result<std::string> (*apply)(const DrawingChainInput&, std::string_view text);
};

// In this order: anchor cells, name, description, title, first text run, text runs, hidden,
// rotation, flip, fill, line colour, width and dash, geometry, then the new charts' anchors.
constexpr DrawingChainStep kDrawingChain[] = {
    {has_entry<&Q::drawing_anchors>, apply_anchors},
    {has_entry<&Q::drawing_shape_names>, apply_cnvpr<&Q::drawing_shape_names, kName>},
    {has_entry<&Q::drawing_shape_descriptions>, apply_cnvpr<&Q::drawing_shape_descriptions, kDescr>},
    {has_entry<&Q::drawing_shape_titles>, apply_cnvpr<&Q::drawing_shape_titles, kTitle>},
    {has_entry<&Q::drawing_shape_texts>, apply_first_texts},
    {has_entry<&Q::drawing_shape_text_runs>, apply_text_runs},
    {has_entry<&Q::drawing_shape_hidden>, apply_hidden},
    {has_entry<&Q::drawing_shape_rotations>, apply_rotations},
    {has_entry<&Q::drawing_shape_flips>, apply_flips},
    {has_entry<&Q::drawing_shape_fills>, apply_fills},
    {has_entry<&Q::drawing_shape_line_colors>, apply_line_colors},
    {has_entry<&Q::drawing_shape_line_widths>, apply_line_widths},
    {has_entry<&Q::drawing_shape_line_dashes>, apply_line_dashes},
    {has_entry<&Q::drawing_shape_geometries>, apply_geometries},
    {has_new_chart, apply_new_charts},
};

}  // namespace

Result<std::string> run_drawing_patch_chain(const DrawingChainInput& input, std::string text) {
  for (const DrawingChainStep& step : kDrawingChain) {
    if (!step.runs(input)) continue;
    // The step reads a view of the current text and returns a new string, so the text is replaced
    // only after the step has finished and succeeded.
    Result<std::string> next = step.apply(input, text);
    if (!next) return next;
    text = std::move(*next);
  }
  return text;
}

std::string new_chart_part_name(size_t position) {
  return fmt::format("xl/charts/chart-new-{}.xml", uint64_t{position} + 1);
}

Result<std::string> new_chart_relationship_id(const PartEditQueue& queue, size_t position,
                                              const KeptRelationshipTexts& kept_relationships,
                                              RelationshipNumberCache& relationship_numbers) {
  // A position outside the queue throws here, as at() checks the range.
  const std::string& drawing = queue.new_charts.at(position).drawing_part;
  const std::string rels = part_rels_path(drawing);
  if (!kept_relationships.contains(rels)) return fail(fmt::format("drawing relationships are missing: {}", rels));
  // Counts only charts before this one. With a highest source id of 3 and charts queued on A, B,
  // A, position 0 gets rId4 and position 2 gets rId5 on A.
  const size_t earlier =
      count_new_charts_on_drawing(std::span(queue.new_charts).first(position), drawing);
  // The highest id must stay that of the source text. add_new_chart_parts adds relationships to
  // the kept text as it goes, so a fresh reading there would count earlier charts twice: rId6 in
  // place of rId5 for the second chart above a highest id of 3.
  return fmt::format("rId{}", uint64_t{relationship_numbers.highest(rels, kept_relationships)} + earlier + 1);
}

Result<void> add_new_chart_parts(const PartEditQueue& queue, const PassthroughSet& passthrough,
                                 RelationshipNumberCache& relationship_numbers, SavePlan& plan) {
  // A new chart points at the package's chart style parts only when both are there to point at.
  const bool styled = passthrough.contains("xl/charts/style1.xml") && passthrough.contains("xl/charts/colors1.xml");
  // The plan is filled as the loop runs, so entries added before a failure stay in it when the
  // error is returned.
  for (size_t position = 0; position < queue.new_charts.size(); ++position) {
    const NewChart& chart = queue.new_charts[position];
    std::string name = new_chart_part_name(position);
    plan.part_overrides.emplace_back(name, write_new_chart_part(chart, position));
    if (styled) {
      plan.part_overrides.emplace_back(fmt::format("xl/charts/_rels/chart-new-{}.xml.rels", uint64_t{position} + 1),
                                       std::string(new_chart_rels_xml()));
    }
    // Part names in the content types part begin with a slash, while the package entry names used
    // for the overrides do not.
    plan.content_type_overrides.emplace_back("/" + name, std::string(kChartContentType));

    Result<std::string> id =
        new_chart_relationship_id(queue, position, plan.kept_relationship_texts, relationship_numbers);
    if (!id) return fail(std::move(id.error()));
    // The lookup needs no check: an id was returned above only because this relationships part is
    // among the kept texts.
    const auto rels = plan.kept_relationship_texts.find(part_rels_path(chart.drawing_part));
    Result<std::string> added = add_new_chart_relationship(rels->second, *id, name);
    if (!added) return fail(std::move(added.error()));
    // Stored back so that the next chart on the same drawing adds its relationship to a text that
    // already holds this one.
    rels->second = std::move(*added);
    // The relationships part must have one source in the plan, so its raw copy and any override
    // from an earlier chart go before the new text is added. For two charts on one drawing, the
    // second round leaves a single override with both relationships.
    std::erase(plan.raw_copy_list, rels->first);
    remove_entries_named(plan.part_overrides, rels->first);
    plan.part_overrides.emplace_back(rels->first, rels->second);
  }
  return {};
}

}  // namespace vorpane
