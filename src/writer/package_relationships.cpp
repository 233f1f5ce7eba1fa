#include "writer/package_relationships.h"

#include "reader/part_numbers.h"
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

struct RelationshipFields {
  std::optional<std::string> id, type, target;
};

// f(fields) for every Relationship element, start or self-closing.
template <class F>
void for_each_relationship_element(std::string_view rels_text, F&& f) {
  XmlPullReader reader(rels_text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
    if (xml_local_name(event->name) != "Relationship") continue;
    RelationshipFields fields;
    for (auto [name, slot] : {std::pair{"Id", &fields.id}, {"Type", &fields.type}, {"Target", &fields.target}}) {
      if (const XmlAttribute* found = xml_find_attribute(event->attributes, name)) *slot = found->value().str();
    }
    f(std::move(fields));
  }
}

void append_carried(std::string& out, uint64_t number, const CarriedRelationship& rel) {
  fmt::format_to(std::back_inserter(out), "<Relationship Id=\"rId{}\" Type=\"", number);
  append_xml_text(out, rel.type, XmlTextKind::Attribute);
  out += "\" Target=\"";
  append_xml_text(out, rel.target, XmlTextKind::Attribute);
  out += "\"/>\n";
}

// A worksheet part's target from the workbook folder: without its "xl/", or from the package root
// for a part kept elsewhere.
std::string worksheet_target(std::string_view part_path) {
  if (part_path.starts_with("xl/")) return std::string(part_path.substr(3));
  return "/" + std::string(part_path);
}

}  // namespace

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
  const uint64_t first = n + (has_vba ? 4 : 3);
  for (size_t i = 0; i < carried.size(); ++i) append_carried(out, first + i, carried[i]);
  out += "</Relationships>\n";
  return out;
}

std::pair<std::string, uint32_t> add_table_relationship(const std::optional<std::string>& current,
                                                        uint32_t table_number) {
  const uint32_t id = current ? highest_relationship_number(*current) + 1 : 1;
  const std::string relationship = fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"../tables/table{}.xml\"/>",
                                               id, kTableType, table_number);
  if (current) return {xml_append_child(*current, relationship), id};
  return {fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"{}\">{}"
                      "</Relationships>\n",
                      kPackageRelationshipsNamespace, relationship),
          id};
}

std::string table_part_fragment(uint32_t relationship_number) {
  return fmt::format("<tablePart xmlns:r=\"{}\" r:id=\"rId{}\"/>", kOfficeRelationshipsNamespace, relationship_number);
}

}  // namespace vorpane
