// The elements a source workbook part carries into the regenerated xl/workbook.xml, taken from the
// source text of a save that rewrites its package.
#pragma once

#include "vm/vm_state.h"
#include "writer/save_plan.h"
#include "writer/workbook_part_writer.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// The first workbookView of a bookViews element with its activeTab and firstSheet pointed at the
// first visible sheet where they name a position past the last sheet or a hidden sheet (possible
// after sheets were deleted or moved). `states` gives each output sheet's visibility by position.
std::string repoint_book_views(std::string_view book_views, std::span<const SheetState> states);

// The attributes of the source workbook root that the regenerated root carries: its namespace
// declarations with the relationships prefix and the default namespace bound as the written part
// needs them; none when the root binds the relationships prefix elsewhere (the default root is then
// written).
std::optional<std::string> workbook_root_attributes(std::string_view workbook_text);

// The calcPr element a save writes: the source one as it is while the cells hold their formulas'
// results; otherwise it (or a new one) with fullCalcOnLoad="1", so that the program opening the file
// calculates instead of showing the stale values.
std::optional<std::string> calc_pr_for_save(std::optional<std::string> source_calc_pr, bool calculation_pending);

// The number of the first carried workbook relationship: after the sheets, shared strings, styles
// and the VBA project when there is one.
uint64_t first_carried_relationship_number(size_t sheet_count, bool has_vba);

// The source externalReferences element with its references renumbered to the carried workbook
// relationships; none without a source workbook relationships text or when a reference names a
// relationship the output drops.
std::optional<std::string> keep_external_references(std::string_view element,
                                                    std::optional<std::string_view> workbook_rels,
                                                    std::span<const CarriedRelationship> carried, size_t sheet_count,
                                                    bool has_vba);

// The source externalReferences element without the references of the links a save leaves out
// (`saved_link_numbers`, as saved_link_numbers gives them: 0 for a link left out; empty for none),
// or none when no reference is left.
std::optional<std::string> external_references_kept(std::string_view element, std::span<const uint32_t> saved_link_numbers);

// The source pivotCaches element, renumbered like the external references; none after structural
// edits other than renames, without a source workbook relationships text, or when the caches reach a
// part the output leaves out.
std::optional<std::string> keep_pivot_caches(std::string_view element, bool structure_changed, bool rename_only,
                                             std::optional<std::string_view> workbook_rels, size_t sheet_count,
                                             bool has_vba, const KeptRelationshipTexts& kept,
                                             const PassthroughSet& passthrough,
                                             std::span<const CarriedRelationship> carried);

// The chunks of the source workbook text of the plan; all absent without one. Fails only when the
// work meter stops the defined names' rebuild.
Result<WorkbookChunks> workbook_chunks_from_source(const VmState& state, const SavePlan& plan,
                                                   std::span<const SheetPlan> sheets, std::span<const SheetState> states,
                                                   const PassthroughSet& passthrough);

}  // namespace vorpane
