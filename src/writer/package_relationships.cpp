/*
 * Reads and writes the XML lists of relationships that link the parts of a workbook package, and
 * follows those links to find parts that are no longer needed. The readers go through
 * for_each_relationship_element, which hands over one element's attributes at a time. The write
 * functions build a whole part and number carried entries by position, whereas the add functions
 * extend one text and take the number after its highest. orphaned_sheet_parts runs walk_targets
 * twice, and the second run needs the finished result of the first.
 */
#include "writer/package_relationships.h"

#include "reader/part_numbers.h"
#include "reader/part_paths.h"
#include "reader/utf8_valid.h"
#include "reader/workbook_part.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

constexpr std::string_view kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view kWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr std::string_view kSharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr std::string_view kStylesType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr std::string_view kVbaProjectType = "http://schemas.microsoft.com/office/2006/relationships/vbaProject";
constexpr std::string_view kTableType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";

// A field stays unset when its attribute is absent; an attribute with empty text gives an empty
// string, which counts as present in the readers below.
struct RelationshipFields {
  std::optional<std::string> id, type, target, target_mode;
};

// f(fields) for every Relationship element, start or self-closing.
template <class F>
void for_each_relationship_element(std::string_view rels_text, F&& f) {
  XmlPullReader reader(rels_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
    if (xml_local_name(event->name) != "Relationship") continue;
    RelationshipFields fields;
    for (auto [name, slot] : {std::pair{"Id", &fields.id}, {"Type", &fields.type}, {"Target", &fields.target},
                              {"TargetMode", &fields.target_mode}}) {
      if (const XmlAttribute* found = xml_find_attribute(event->attributes, name)) *slot = found->value().str();
    }
    f(std::move(fields));
  }
}

// Type and target are source text that may hold characters such as quotes, hence the escaping. The
// number is written as given, so the caller must keep it unique within the part.
void append_carried(std::string& out, uint64_t number, const CarriedRelationship& rel) {
  fmt::format_to(std::back_inserter(out), "<Relationship Id=\"rId{}\" Type=\"", number);
  append_xml_text(out, rel.type, XmlTextKind::Attribute);
  out += "\" Target=\"";
  append_xml_text(out, rel.target, XmlTextKind::Attribute);
  out += rel.external ? "\" TargetMode=\"External\"/>\n" : "\"/>\n";
}

// A worksheet part's target from the workbook folder: without its "xl/", or from the package root
// for a part kept elsewhere.
std::string worksheet_target(std::string_view part_path) {
  // "xl/worksheets/sheet1.xml" becomes "worksheets/sheet1.xml", while "custom/sheet1.xml" becomes
  // "/custom/sheet1.xml".
  if (part_path.starts_with("xl/")) return std::string(part_path.substr(3));
  return "/" + std::string(part_path);
}

// A source's cell metadata is never carried: the save writes its own when it needs one.
constexpr std::string_view kWorkbookExcludedTypes[] = {
    kWorksheetType, kSharedStringsType, kStylesType, kVbaProjectType,
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata"};
constexpr std::string_view kRootExcludedTypes[] = {
    "http://schemas.openxmlformats.org/package/2006/relationships/officeDocument"};

// The source text of a relationships part, when it is there and UTF-8.
const std::string* rels_text(const SourcePartTexts& parts, std::string_view rels_name) {
  // Absent and non-UTF-8 parts both give null, so callers treat them alike. The pointer leads into
  // `parts` and holds only as long as that entry does.
  const auto found = parts.find(rels_name);
  if (found == parts.end() || !is_valid_utf8(found->second)) return nullptr;
  return &found->second;
}

// Adds every target reached from the parts of the worklist that `blocked` does not hold, into
// `reached` and the worklist, until it is empty.
void walk_targets(const SourcePartTexts& parts, std::vector<std::string> worklist, PassthroughSet& reached,
                  const PassthroughSet& blocked) {
  // `reached` doubles as the visited set: a target is queued only when first inserted, so a cycle
  // such as sheet to drawing and back ends. Both callers put the starting parts in `reached`
  // beforehand, so these are not queued again.
  while (!worklist.empty()) {
    const std::string part = std::move(worklist.back());
    worklist.pop_back();
    const std::string rels = part_rels_path(part);
    if (!parts.contains(rels)) continue;
    for (const std::string& target : relationship_targets(parts, rels)) {
      // A blocked target is neither recorded nor followed, so whatever lies only behind it stays
      // out too.
      if (blocked.contains(target) || reached.contains(target)) continue;
      reached.insert(target);
      worklist.push_back(target);
    }
  }
}

}  // namespace

PassthroughSet relationship_targets(const SourcePartTexts& parts, std::string_view rels_name) {
  PassthroughSet targets;
  const std::string* text = rels_text(parts, rels_name);
  if (text == nullptr) return targets;
  const std::string base = rels_base_dir(rels_name);
  for (const auto& [type, target] : parse_part_relationships(*text)) {
    targets.insert(resolve_relationship_target(base, target));
  }
  return targets;
}

std::vector<CarriedRelationship> carried_relationships(const SourcePartTexts& parts, std::string_view rels_name,
                                                       std::string_view base_dir, const PassthroughSet& kept,
                                                       std::span<const std::string_view> excluded_types) {
  std::vector<CarriedRelationship> carried;
  const std::string* text = rels_text(parts, rels_name);
  if (text == nullptr) return carried;
  for_each_relationship_element(*text, [&](RelationshipFields f) {
    if (!f.type || !f.target) return;
    // Types are compared as exact strings before the target is looked at, so an excluded type is
    // dropped even when its target is in `kept` or external.
    if (std::find(excluded_types.begin(), excluded_types.end(), *f.type) != excluded_types.end()) return;
    // An address outside the package is kept as it is; a link to another workbook is one only
    // through a part of this package, so such a relationship names none.
    if (f.target_mode == "External") {
      if (!f.type->ends_with("/externalLink")) carried.push_back(CarriedRelationship{std::move(*f.type), std::move(*f.target), true});
      return;
    }
    // Only the test uses the resolved path: in the folder xl, "theme/theme1.xml" is looked up as
    // "xl/theme/theme1.xml" but carried as it stands. It therefore needs an output part with the
    // same base folder.
    if (!kept.contains(resolve_relationship_target(base_dir, *f.target))) return;
    carried.push_back(CarriedRelationship{std::move(*f.type), std::move(*f.target)});
  });
  return carried;
}

std::span<const std::string_view> workbook_excluded_relationship_types() { return kWorkbookExcludedTypes; }
std::span<const std::string_view> root_excluded_relationship_types() { return kRootExcludedTypes; }

void sort_carried_relationships(std::vector<CarriedRelationship>& relationships) {
  // Carried relationships are numbered by position when written, so this order decides their Ids.
  std::stable_sort(relationships.begin(), relationships.end(),
                   [](const CarriedRelationship& a, const CarriedRelationship& b) { return a.target < b.target; });
}

// For example, sheet1 is deleted and leads to drawing1 and image1, while the kept sheet2 also
// leads to image1. The first walk puts image1 in `kept`; the second starts at sheet1, adds
// drawing1 and stops at image1. The result is sheet1 and drawing1, as far as `parts` holds them.
PassthroughSet orphaned_sheet_parts(const SourcePartTexts& parts, const PerSheet<SheetInfo>& sheet_info,
                                    std::span<const SheetKey> sheet_order) {
  const auto kept_sheet = [&](const SheetKey& key) {
    return std::find(sheet_order.begin(), sheet_order.end(), key) != sheet_order.end();
  };
  PassthroughSet deleted;
  for (const auto& [key, info] : sheet_info) {
    if (info.part_path && !kept_sheet(key)) deleted.insert(*info.part_path);
  }
  if (deleted.empty()) return {};

  // Roots in a fixed order, so the walk does not depend on the hash order of the records.
  std::vector<std::string> roots;
  for (const SheetKey& key : sheet_order) {
    const auto info = sheet_info.find(key);
    if (info != sheet_info.end() && info->second.part_path) roots.push_back(*info->second.part_path);
  }
  for (std::string_view rels : {std::string_view("xl/_rels/workbook.xml.rels"), std::string_view("_rels/.rels")}) {
    std::vector<std::string> targets;
    for (const std::string& target : relationship_targets(parts, rels)) targets.push_back(target);
    std::sort(targets.begin(), targets.end());
    roots.insert(roots.end(), targets.begin(), targets.end());
  }
  // The source workbook's relationships can still list a deleted sheet, and that listing alone
  // would otherwise keep it and all it leads to.
  std::erase_if(roots, [&](const std::string& root) { return deleted.contains(root); });

  PassthroughSet kept(roots.begin(), roots.end());
  // Blocking `deleted` stops a link from a kept part to a deleted sheet from bringing that sheet
  // back.
  walk_targets(parts, roots, kept, deleted);
  PassthroughSet reached_from_deleted = deleted;
  // `kept` must be complete by now, since it bounds this walk and decides below which shared parts
  // survive.
  walk_targets(parts, std::vector<std::string>(deleted.begin(), deleted.end()), reached_from_deleted, kept);

  PassthroughSet orphaned;
  for (const std::string& part : reached_from_deleted) {
    // A target need not be among the source parts, so names that `parts` does not hold are left
    // out.
    if (!kept.contains(part) && parts.contains(part)) orphaned.insert(part);
  }
  return orphaned;
}

uint32_t RelationshipNumberCache::highest(std::string_view rels_name,
                                          const KeptRelationshipTexts& kept_texts) {
  // Numbers are cached by part name alone: once one is stored, a later change to that part's text
  // is not seen. A part with no kept text is stored as 0.
  if (const auto cached = numbers_.find(rels_name); cached != numbers_.end()) return cached->second;
  const auto text = kept_texts.find(rels_name);
  const uint32_t number = text == kept_texts.end() ? 0 : highest_relationship_number(text->second);
  numbers_.emplace(std::string(rels_name), number);
  return number;
}

std::string resolve_relationship_target(std::string_view base_dir, std::string_view target) {
  return join_relationship_target(base_dir, target);
}

std::vector<std::pair<std::string, std::string>> parse_part_relationships(std::string_view rels_text) {
  std::vector<std::pair<std::string, std::string>> out;
  for_each_relationship_element(rels_text, [&](RelationshipFields f) {
    if (f.type && f.target) out.emplace_back(std::move(*f.type), std::move(*f.target));
  });
  return out;
}

std::vector<std::tuple<std::string, std::string, std::string>> parse_relationship_list(std::string_view rels_text) {
  std::vector<std::tuple<std::string, std::string, std::string>> out;
  for_each_relationship_element(rels_text, [&](RelationshipFields f) {
    if (f.id && f.type && f.target) out.emplace_back(std::move(*f.id), std::move(*f.type), std::move(*f.target));
  });
  return out;
}

std::vector<std::string> relationship_ids(std::string_view rels_text) {
  std::vector<std::string> out;
  for_each_relationship_element(rels_text, [&](RelationshipFields f) {
    if (f.id) out.push_back(std::move(*f.id));
  });
  return out;
}

uint32_t highest_relationship_number(std::string_view rels_text) {
  uint32_t highest = 0;
  for (const std::string& id : relationship_ids(rels_text)) {
    // Ids rId2, rId10 and x7 give 10: numbers are compared by value, and an Id of another form
    // cannot clash with a generated "rId{n}". "rId" alone has no digits to parse.
    if (!id.starts_with("rId") || id.size() == 3) continue;
    if (const std::optional<uint32_t> n = parse_part_unsigned<uint32_t>(std::string_view(id).substr(3))) {
      highest = std::max(highest, *n);
    }
  }
  return highest;
}

std::string write_root_relationships(std::span<const CarriedRelationship> carried) {
  std::string out(kRelationshipsXmlHead);
  fmt::format_to(std::back_inserter(out), "<Relationship Id=\"rId1\" Type=\"{}\" Target=\"xl/workbook.xml\"/>\n",
                 kOfficeDocumentType);
  for (size_t i = 0; i < carried.size(); ++i) append_carried(out, i + 2, carried[i]);
  out += "</Relationships>\n";
  return out;
}

std::string write_workbook_relationships(std::span<const SheetPlan> sheets, bool has_vba,
                                         std::span<const CarriedRelationship> carried) {
  std::string out(kRelationshipsXmlHead);
  auto into = std::back_inserter(out);
  for (const SheetPlan& sheet : sheets) {
    // These Ids come from the plan, while the numbers below start at the sheet count plus one.
    // They stay distinct only if the plan uses none of those later numbers.
    fmt::format_to(into, "<Relationship Id=\"{}\" Type=\"{}\" Target=\"{}\"/>\n", sheet.relationship_id,
                   kWorksheetType, worksheet_target(sheet.part_path));
  }
  const uint64_t n = sheets.size();
  fmt::format_to(into, "<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"sharedStrings.xml\"/>\n", n + 1,
                 kSharedStringsType);
  fmt::format_to(into, "<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"styles.xml\"/>\n", n + 2, kStylesType);
  if (has_vba) {
    fmt::format_to(into, "<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"vbaProject.bin\"/>\n", n + 3,
                   kVbaProjectType);
  }
  // With two sheets, shared strings take rId3 and styles rId4; the carried entries start at rId5,
  // or at rId6 when the VBA project takes rId5.
  const uint64_t first = n + (has_vba ? 4 : 3);
  for (size_t i = 0; i < carried.size(); ++i) append_carried(out, first + i, carried[i]);
  out += "</Relationships>\n";
  return out;
}

namespace {

// `current` with the relationship element appended, or a new part holding it alone.
std::string with_relationship_element(const std::optional<std::string>& current, std::string_view relationship) {
  if (current) return xml_append_child(*current, relationship);
  return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"{}\">{}"
                     "</Relationships>\n",
                     kPackageRelationshipsNamespace, relationship);
}

uint32_t next_relationship_number(const std::optional<std::string>& current) {
  // Gaps are not reused: with rId2 and rId7 present, the next number is 8. A text without such Ids
  // gives 0 + 1, the same as no text.
  return current ? highest_relationship_number(*current) + 1 : 1;
}

}  // namespace

std::pair<std::string, uint32_t> add_table_relationship(const std::optional<std::string>& current,
                                                        uint32_t table_number) {
  // With rId4 the highest Id and table number 3, the element gets rId5 and points to
  // "../tables/table3.xml". The Id and the table number are independent.
  const uint32_t id = next_relationship_number(current);
  const std::string relationship = fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"../tables/table{}.xml\"/>",
                                               id, kTableType, table_number);
  return {with_relationship_element(current, relationship), id};
}

std::pair<std::string, uint32_t> add_carried_relationship(const std::optional<std::string>& current,
                                                          const CarriedRelationship& relationship) {
  const uint32_t id = next_relationship_number(current);
  std::string element;
  append_carried(element, id, relationship);
  // append_carried ends its element with a newline to suit the parts written whole; here the
  // element is inserted alone, as add_table_relationship does.
  if (element.ends_with('\n')) element.pop_back();
  return {with_relationship_element(current, element), id};
}

std::optional<CarriedRelationship> relationship_with_id(std::string_view rels_text, std::string_view id) {
  std::optional<CarriedRelationship> found;
  for_each_relationship_element(rels_text, [&](RelationshipFields f) {
    // The first match with both type and target wins. One lacking either is passed over, so a
    // later element with the same Id can still be taken.
    if (found || f.id != id || !f.type || !f.target) return;
    found = CarriedRelationship{std::move(*f.type), std::move(*f.target), f.target_mode == "External"};
  });
  return found;
}

std::string table_part_fragment(uint32_t relationship_number) {
  // The element declares the prefix r itself, so r:id is valid whether or not the worksheet around
  // it declares that prefix. The number must be the one add_table_relationship returned for this
  // sheet.
  return fmt::format("<tablePart xmlns:r=\"{}\" r:id=\"rId{}\"/>", kOfficeRelationshipsNamespace, relationship_number);
}

}  // namespace vorpane
