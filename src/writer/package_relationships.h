// The relationships parts a saved package writes: the package root's and the workbook's, which every
// save regenerates, and the table relationships added to a worksheet's part. Also the readers of a
// relationships text that the numbering of new relationships relies on.
#pragma once

#include "workbook/workbook_state.h"
#include "writer/save_plan.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vorpane {

inline constexpr char kPackageRelationshipsNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr char kOfficeRelationshipsNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr char kRelationshipsXmlHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";

// A relationship Target resolved against the folder of its relationships part; a Target beginning
// with "/" from the package root. Normalised.
std::string resolve_relationship_target(std::string_view base_dir, std::string_view target);

// The Relationship elements (start or self-closing, by local name) of a relationships text, in
// document order: (Type, Target) of those with both; (Id, Type, Target) of those with all three;
// the Id of every one that has one. The walk stops at markup the reader refuses.
std::vector<std::pair<std::string, std::string>> parse_part_relationships(std::string_view rels_text);
std::vector<std::tuple<std::string, std::string, std::string>> parse_relationship_list(std::string_view rels_text);
std::vector<std::string> relationship_ids(std::string_view rels_text);

// The largest n of the Ids "rId{n}" (n an unsigned 32-bit decimal, an optional "+" before it); 0
// when there is none.
uint32_t highest_relationship_number(std::string_view rels_text);

// The resolved targets of every relationship of a source relationships part; empty when the part is
// absent or not UTF-8.
PassthroughSet relationship_targets(const SourcePartTexts& parts, std::string_view rels_name);

// The relationships of a source relationships part that the output keeps, in document order: those
// whose Type is not excluded and whose resolved target is in `kept`, Target text unchanged, and those
// whose target is outside the package (TargetMode="External"), but for links to other workbooks.
std::vector<CarriedRelationship> carried_relationships(const SourcePartTexts& parts, std::string_view rels_name,
                                                       std::string_view base_dir, const PassthroughSet& kept,
                                                       std::span<const std::string_view> excluded_types);
// The excluded types of the workbook's relationships (regenerated or written anew) and of the
// package root's (the workbook itself).
std::span<const std::string_view> workbook_excluded_relationship_types();
std::span<const std::string_view> root_excluded_relationship_types();
// By Target, byte order; equal targets keep their order.
void sort_carried_relationships(std::vector<CarriedRelationship>& relationships);

// The source parts that only deleted sheets lead to: reachable through relationships from the
// source parts of sheets no longer in the order list, and not from the kept sheets, the workbook or
// the package root.
PassthroughSet orphaned_sheet_parts(const SourcePartTexts& parts, const PerSheet<SheetInfo>& sheet_info,
                                    std::span<const SheetKey> sheet_order);

// The highest "rId" number of each kept relationships part, found at its first use in a save.
class RelationshipNumberCache {
 public:
  uint32_t highest(std::string_view rels_name, const KeptRelationshipTexts& kept_texts);

 private:
  std::map<std::string, uint32_t, std::less<>> numbers_;
};

// _rels/.rels: the workbook as rId1, then the carried relationships from rId2.
std::string write_root_relationships(std::span<const CarriedRelationship> carried);
// xl/_rels/workbook.xml.rels: one worksheet relationship per sheet under the plan's Id, then shared
// strings and styles (N + 1, N + 2 for N sheets), the VBA project when `has_vba` (N + 3), then the
// carried relationships numbered on.
std::string write_workbook_relationships(std::span<const SheetPlan> sheets, bool has_vba,
                                         std::span<const CarriedRelationship> carried);

// A worksheet's relationships text with a table relationship added: its Id one above the highest
// "rId" number of the current text (1 without one), its target "../tables/table{M}.xml". A new
// relationships part when there is no current text. Returns the text and the Id number.
std::pair<std::string, uint32_t> add_table_relationship(const std::optional<std::string>& current,
                                                        uint32_t table_number);
// The same with a relationship carried from another part (a copied sheet's hyperlink target), under
// the next Id number alike.
std::pair<std::string, uint32_t> add_carried_relationship(const std::optional<std::string>& current,
                                                          const CarriedRelationship& relationship);
// The relationship of that Id in a relationships part's text; none when it holds none with a type
// and a target.
std::optional<CarriedRelationship> relationship_with_id(std::string_view rels_text, std::string_view id);
// The worksheet's reference to it: `<tablePart xmlns:r="..." r:id="rId{n}"/>`.
std::string table_part_fragment(uint32_t relationship_number);

}  // namespace vorpane
