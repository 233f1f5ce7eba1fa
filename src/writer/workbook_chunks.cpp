/*
 * Collects the elements of the source workbook text that the saved workbook takes over, as
 * separate texts in a WorkbookChunks. workbook_chunks_from_source finds each element and, where
 * needed, passes it through a helper that adapts it: view positions to the sheet states,
 * relationship ids to the new numbering, external references to the links still saved, calculation
 * settings to a pending calculation. A helper that returns no value leaves its element out. The
 * references and the defined names work from the same list of saved link numbers, so they agree on
 * which links are gone.
 */
#include "writer/workbook_chunks.h"

#include "reader/part_numbers.h"
#include "writer/defined_names_chunk.h"
#include "writer/relationship_references.h"
#include "writer/runtime_defined_names.h"
#include "writer/source_fragments.h"
#include "vm/workbook_ops/calculation_marks.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

// Both attributes hold a zero-based sheet position, which goes stale when sheets are removed or
// hidden.
constexpr std::string_view kViewPositionAttributes[] = {"activeTab", "firstSheet"};

}  // namespace

// Only the first workbookView is adjusted. With states hidden, visible, visible, an activeTab of 0
// or 5 becomes 1, while 2 stays.
std::string repoint_book_views(std::string_view book_views, std::span<const SheetState> states) {
  size_t from = 0;
  std::optional<TagSpan> tag;
  while ((tag = xml_next_start_tag(book_views, from)) && xml_local_name(tag->name) != "workbookView") {
    from = tag->start + 1;
  }
  if (!tag) return std::string(book_views);
  const auto visible = std::find(states.begin(), states.end(), SheetState::Visible);
  const size_t first_visible = visible == states.end() ? 0 : static_cast<size_t>(visible - states.begin());
  std::string tag_text(book_views.substr(tag->start, tag->end + 1 - tag->start));
  const std::string original = tag_text;
  for (const std::string_view name : kViewPositionAttributes) {
    const std::optional<std::string> value = xml_tag_attribute(tag_text, name);
    if (!value) continue;
    const std::optional<uint32_t> position = parse_part_unsigned<uint32_t>(*value);
    if (!position) continue;
    // The range test comes first because it guards the index into states.
    const bool stale = *position >= states.size() || states[*position] != SheetState::Visible;
    // A stale position can equal first_visible only when no sheet is visible and both are 0; there
    // is then nothing better to write.
    if (stale && *position != first_visible) {
      tag_text = xml_set_attribute(tag_text, name, fmt::format("{}", first_visible));
    }
  }
  if (tag_text == original) return std::string(book_views);
  std::string out(book_views.substr(0, tag->start));
  out += tag_text;
  out += book_views.substr(tag->end + 1);
  return out;
}

std::optional<std::string> workbook_root_attributes(std::string_view workbook_text) {
  return carried_root_attributes(workbook_text, "workbook");
}

// External references and pivot caches are both remapped from this number, so they must be given
// the same arguments. Two sheets give 5, or 6 with VBA.
uint64_t first_carried_relationship_number(size_t sheet_count, bool has_vba) {
  return sheet_count + (has_vba ? 4 : 3);
}

std::optional<std::string> keep_external_references(std::string_view element,
                                                    std::optional<std::string_view> workbook_rels,
                                                    std::span<const CarriedRelationship> carried, size_t sheet_count,
                                                    bool has_vba) {
  // Without the source relationships the ids in the element cannot be matched to anything, so the
  // element is left out.
  if (!workbook_rels) return std::nullopt;
  return remap_relationship_ids(element, *workbook_rels, carried, first_carried_relationship_number(sheet_count, has_vba));
}

// The references and the numbers are matched by position, and 0 marks a link that is not saved:
// numbers 1, 0, 2 keep the first and third references. An empty list keeps the element whole, and
// references beyond the end of the list are kept.
std::optional<std::string> external_references_kept(std::string_view element, std::span<const uint32_t> saved_link_numbers) {
  if (saved_link_numbers.empty()) return std::string(element);
  const std::vector<std::string> references = xml_child_elements(element, "externalReferences", "externalReference");
  const size_t head_end = element.find('>');
  const size_t tail_start = element.rfind("</");
  if (head_end == std::string_view::npos || tail_start == std::string_view::npos || tail_start < head_end) {
    return std::nullopt;
  }
  std::string out(element.substr(0, head_end + 1));
  bool kept = false;
  for (size_t i = 0; i < references.size(); ++i) {
    if (i < saved_link_numbers.size() && saved_link_numbers[i] == 0) continue;
    out += references[i];
    kept = true;
  }
  // With no reference left there is no element at all, rather than an empty one.
  if (!kept) return std::nullopt;
  out += element.substr(tail_start);
  return out;
}

std::optional<std::string> keep_pivot_caches(std::string_view element, bool structure_changed, bool rename_only,
                                             std::optional<std::string_view> workbook_rels, size_t sheet_count,
                                             bool has_vba, const KeptRelationshipTexts& kept,
                                             const PassthroughSet& passthrough,
                                             std::span<const CarriedRelationship> carried) {
  if ((structure_changed && !rename_only) || !workbook_rels) return std::nullopt;
  // The check reads the element with its source ids, so it has to come before the remapping. A
  // failed check drops the whole element, not single caches.
  if (!relationships_resolve_to_kept_parts(element, "xl/_rels/workbook.xml.rels", *workbook_rels, kept, passthrough)) {
    return std::nullopt;
  }
  return remap_relationship_ids(element, *workbook_rels, carried, first_carried_relationship_number(sheet_count, has_vba));
}

// With a calculation pending, the saved file asks for a full calculation when it is opened, and
// the source's other settings stay. Otherwise the source element passes through unchanged, or
// stays absent.
std::optional<std::string> calc_pr_for_save(std::optional<std::string> source_calc_pr, bool calculation_pending) {
  if (!calculation_pending) return source_calc_pr;
  if (!source_calc_pr) return std::string("<calcPr fullCalcOnLoad=\"1\"/>");
  return xml_set_attribute(*source_calc_pr, "fullCalcOnLoad", "1");
}

Result<WorkbookChunks> workbook_chunks_from_source(const VmState& state, const SavePlan& plan,
                                                   std::span<const SheetPlan> sheets, std::span<const SheetState> states,
                                                   const PassthroughSet& passthrough) {
  WorkbookChunks chunks;
  const bool calculation_pending = workbook_calculation_pending(state.workbook);
  // A workbook without a source text has nothing to carry over, so calcPr is the only chunk that
  // can be set.
  if (!plan.source_workbook) {
    chunks.calc_pr = calc_pr_for_save(std::nullopt, calculation_pending);
    return chunks;
  }
  const std::string& text = *plan.source_workbook;
  std::optional<std::string_view> workbook_rels;
  if (plan.source_workbook_rels) workbook_rels = *plan.source_workbook_rels;
  chunks.root_attributes = workbook_root_attributes(text);
  chunks.workbook_pr = xml_find_element(text, "workbookPr");
  if (std::optional<std::string> views = xml_find_element(text, "bookViews")) {
    chunks.book_views = repoint_book_views(*views, states);
  }
  // The links whose part the load could not read are left out whole: their references, the names
  // and formulas that refer to them, and the links after them move down a number.
  const std::vector<uint32_t> saved_links =
      state.workbook.external_links != nullptr ? saved_link_numbers(*state.workbook.external_links)
                                               : std::vector<uint32_t>{};
  if (state.flags.external_links != ExternalLinksPolicy::Drop) {
    std::optional<std::string> element = xml_find_element(text, "externalReferences");
    // The links that are not saved are taken out before the ids are remapped, so their ids never
    // reach the remapping.
    if (element) element = external_references_kept(*element, saved_links);
    if (element) {
      chunks.external_references = keep_external_references(*element, workbook_rels, plan.carried_workbook_relationships,
                                                            sheets.size(), plan.has_vba);
    }
  }
  if (std::optional<std::string> element = xml_find_element(text, "pivotCaches")) {
    // The structural edits that pivot caches would not survive were refused when they were asked for
    // (check_structural_edit): whatever edits the workbook had, its caches still hold.
    chunks.pivot_caches = keep_pivot_caches(*element, /*structure_changed=*/false, /*rename_only=*/false,
                                            workbook_rels, sheets.size(), plan.has_vba, plan.kept_relationship_texts,
                                            passthrough, plan.carried_workbook_relationships);
  }
  // The saved link numbers are passed on even when the policy drops the references above. This is
  // the one step whose failure ends the whole collection.
  Result<std::optional<std::string>> names = defined_names_chunk(state, text, saved_links);
  if (!names) return fail(std::move(names.error()));
  chunks.defined_names = with_runtime_defined_names(state, std::move(*names), saved_links);
  chunks.calc_pr = calc_pr_for_save(xml_find_element(text, "calcPr"), calculation_pending);
  chunks.ext_lst = xml_find_element(text, "extLst");
  return chunks;
}

}  // namespace vorpane
