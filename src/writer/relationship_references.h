// Relationship references (`r:id` and the like) inside elements a save copies from the source
// package into a regenerated part: proving that everything they reach lands on parts the output
// keeps, renumbering references to the workbook's carried relationships, and the filters of the
// worksheet's drawing, legacy drawing and page setup. None of them fails: a reference that cannot be
// honoured makes the element absent.
//
// A reference is the double-quoted value of an attribute whose qualified name ends with ":id",
// compared as written (no entity resolution); single-quoted values are not seen.
#pragma once

#include "writer/save_plan.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// One step of the walk over the relationships part `rels_name`: each reference of the element (or,
// without one, every relationship of the part) must name a relationship of the part whose target
// is a web address or a part in `passthrough`; those parts are pushed on `worklist`. A part already
// in `visited` passes at once. False on a duplicate Id, an unknown Id, a target left out of the
// output, or a reference without its closing quote.
bool check_relationship_references(const PassthroughSet& passthrough, std::string_view rels_name,
                                   std::string_view rels_text, std::optional<std::string_view> element_text,
                                   std::vector<std::string>& worklist, TextSet& visited);

// True when every reference of the element, and every relationship of every part reached from it
// through kept relationships parts, lands on a part the output keeps (or a web address).
bool relationships_resolve_to_kept_parts(std::string_view element_text, std::string_view owner_rels_name,
                                         std::string_view owner_rels_text, const KeptRelationshipTexts& kept,
                                         const PassthroughSet& passthrough);

// The element with each `r:id`/`rel:id` reference to a carried relationship renumbered: the i-th
// carried relationship (in the sorted order the workbook relationships are written in) becomes
// "rId{first_new_number + i}". None when the element refers to a source relationship the output
// drops, or ends with a reference that is not one of the new Ids.
std::optional<std::string> remap_relationship_ids(std::string_view element_text, std::string_view source_rels_text,
                                                  std::span<const CarriedRelationship> carried,
                                                  uint64_t first_new_number);

// A worksheet's `drawing` or `legacyDrawing` element, unchanged (the sheet's relationships part is
// copied as it is) when `allowed`, the sheet's source relationships text is present and the element's
// relationships resolve to kept parts; else none.
std::optional<std::string> keep_drawing_reference(const std::optional<std::string>& element, bool allowed,
                                                  std::optional<std::string_view> sheet_rels_text,
                                                  std::string_view sheet_rels_path, const KeptRelationshipTexts& kept,
                                                  const PassthroughSet& passthrough);

// A worksheet's `pageSetup` element: as it is when its start tag refers to no relationship or
// `reference_kept` (the printer settings it names stay reachable); else without that reference,
// its print settings (orientation, paper, scale, pages to fit) kept all the same.
std::optional<std::string> keep_page_setup(const std::optional<std::string>& element, bool reference_kept);

}  // namespace vorpane
