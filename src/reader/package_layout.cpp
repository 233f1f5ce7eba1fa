/*
 * Finds the workbook part of a package and the parts related to it, and checks their declared
 * content types before their names are handed on. read_package_layout fills a PackageLayout from
 * the content types part and the package relationships. check_part_content_type and
 * workbook_related_parts then consult that layout, so it has to be built first. Two of its flags
 * steer them: `typed` turns the content type checks on, and `related` turns the fallback to
 * conventional part names off.
 */
#include "reader/package_layout.h"

#include "reader/part_paths.h"
#include "reader/workbook_part.h"
#include "reader/xml/xml_tokenizer.h"
#include "types/ascii.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorpane {
namespace {

struct PartKindRow {
  PackagePartKind kind;
  std::string_view role;           // what the part is read as, in messages
  std::string_view rel_suffix;     // the workbook relationship type naming it (empty: not named there)
  std::string_view conventional;   // its name in a package without "_rels/.rels" (empty: none)
  // Slots a row doesn't fill are empty views, which check_part_content_type passes over.
  std::array<std::string_view, 4> content_types;  // the first is the one messages name
};

// The workbook row stays first because part_kind_row falls back to it. Rows with an empty
// relationship suffix are not looked up through workbook_related_part, which is called for shared
// strings, styles and cell metadata only.
constexpr PartKindRow kPartKinds[] = {
    {PackagePartKind::Workbook, "workbook", "", "",
     {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
      "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
      "application/vnd.ms-excel.template.macroEnabled.main+xml"}},
    {PackagePartKind::Worksheet, "worksheet", "", "",
     {"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"}},
    {PackagePartKind::SharedStrings, "shared strings part", "/sharedStrings", "xl/sharedStrings.xml",
     {"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"}},
    {PackagePartKind::Styles, "styles part", "/styles", "xl/styles.xml",
     {"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"}},
    {PackagePartKind::CellMetadata, "cell metadata part", "/sheetMetadata", "",
     {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml"}},
    {PackagePartKind::Comments, "comments part", "", "",
     {"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"}},
};

const PartKindRow& part_kind_row(PackagePartKind kind) {
  for (const PartKindRow& row : kPartKinds) {
    if (row.kind == kind) return row;
  }
  return kPartKinds[0];
}

// Overrides are stored and looked up under this key, so both sides must go through it:
// "/xl/Workbook.xml" and "xl/workbook.xml" both become "xl/workbook.xml".
std::string layout_part_key(std::string_view part_name) {
  while (part_name.starts_with('/')) part_name.remove_prefix(1);
  return ascii_lower(part_name);
}

// A null budget means reading without polls; the text is checked for well-formedness either way.
Result<std::string> read_layout_part(const PackageArchive& archive, std::string_view name, const ReadBudget* budget) {
  return budget != nullptr ? read_validated_part(archive, name, *budget) : stream_read_validated_part(archive, name);
}

// The target of the relationship of the type with the lowest Id, so that the choice among several
// never rests on a map's order.
std::optional<std::string> first_relationship_target(std::string_view rels_text, std::string_view type_suffix) {
  const RelationshipMap related = relationships_by_type_suffix(rels_text, type_suffix);
  const std::pair<const std::string, std::string>* first = nullptr;
  for (const auto& entry : related) {
    // Ids compare as text, not as numbers, so "rId10" counts as lower than "rId2". The choice is
    // stable, but it is not document order.
    if (first == nullptr || entry.first < first->first) first = &entry;
  }
  if (first == nullptr) return std::nullopt;
  return first->second;
}

}  // namespace

std::string msg_part_without_content_type(std::string_view part_name) {
  // The slash is added here, so a name passed with its own leading slash would show two.
  return fmt::format("package part has no content type: /{}", part_name);
}

std::string msg_part_content_type(std::string_view part_name, PackagePartKind kind, std::string_view found) {
  const PartKindRow& row = part_kind_row(kind);
  return fmt::format("package part has the wrong content type for a {}: /{} ({}; expected {})", row.role, part_name,
                     found, row.content_types[0]);
}

// An override for the exact part wins over the default for its extension, and an empty result
// means neither exists. The result is a view of the stored type, so it must not outlive this
// object.
std::string_view ContentTypes::type_of(std::string_view part_name) const {
  const std::string key = layout_part_key(part_name);
  if (const auto it = overrides.find(key); it != overrides.end()) return it->second;
  const size_t slash = key.rfind('/');
  const size_t dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/part" has no extension, while
  // "_rels/.rels" has "rels".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  if (const auto it = defaults.find(key.substr(dot + 1)); it != defaults.end()) return it->second;
  return {};
}

// Keeps entries as written and in document order, repeats included; content_types_by_name does the
// normalising. Elements match by local name, so a namespace prefix makes no difference, and one
// lacking either attribute is skipped.
SourceContentTypes parse_content_types(std::string_view text) {
  SourceContentTypes types;
  XmlPullReader reader(text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
    const std::string_view local = xml_local_name(event->name);
    const bool is_default = local == "Default";
    if (!is_default && local != "Override") continue;
    const XmlAttribute* key = xml_find_attribute(event->attributes, is_default ? "Extension" : "PartName");
    const XmlAttribute* type = xml_find_attribute(event->attributes, "ContentType");
    if (key == nullptr || type == nullptr) continue;
    (is_default ? types.defaults : types.overrides).emplace_back(key->value().str(), type->value().str());
  }
  return types;
}

// When a key repeats, the later entry replaces the earlier one. Extensions are lower-cased because
// type_of searches with a lower-cased key, so a default for "XML" also serves "xl/styles.xml".
ContentTypes content_types_by_name(const SourceContentTypes& source) {
  ContentTypes types;
  for (const auto& [extension, type] : source.defaults) types.defaults.insert_or_assign(ascii_lower(extension), type);
  for (const auto& [part, type] : source.overrides) types.overrides.insert_or_assign(layout_part_key(part), type);
  return types;
}

Result<void> check_part_content_type(const PackageLayout& layout, std::string_view part_name, PackagePartKind kind) {
  // Without a content types part there is nothing to check against, so every part passes.
  if (!layout.typed) return {};
  const std::string_view found = layout.types.type_of(part_name);
  if (found.empty()) return fail(msg_part_without_content_type(part_name));
  // Media types compare without regard to letter case.
  for (const std::string_view type : part_kind_row(kind).content_types) {
    if (!type.empty() && ascii_iequals(found, type)) return {};
  }
  return fail(msg_part_content_type(part_name, kind, found));
}

namespace {

// Gives the part's name, nothing when the package has no such part, or a failure when the part is
// there under a wrong content type.
Result<std::optional<std::string>> workbook_related_part(const PackageArchive& archive, const PackageLayout& layout,
                                                         std::string_view rels_text, PackagePartKind kind) {
  const PartKindRow& row = part_kind_row(kind);
  std::optional<std::string> part;
  if (std::optional<std::string> target = first_relationship_target(rels_text, row.rel_suffix)) {
    part = join_relationship_target(layout.workbook_dir, *target);
  } else if (!layout.related && !row.conventional.empty()) {
    part = std::string(row.conventional);
  }
  // A relationship whose target is not in the archive counts as an absent part, not as an error.
  if (!part || !archive_has_part(archive, *part)) return std::optional<std::string>();
  if (auto typed = check_part_content_type(layout, *part, kind); !typed) return fail(std::move(typed.error()));
  return part;
}

}  // namespace

Result<WorkbookRelatedParts> workbook_related_parts(const PackageArchive& archive, const PackageLayout& layout,
                                                    std::string_view rels_text) {
  WorkbookRelatedParts parts;
  // Each kind is paired with the field it fills. The first failure ends the loop, so shared
  // strings are reported before styles, and styles before cell metadata.
  for (auto [kind, found] : {std::pair{PackagePartKind::SharedStrings, &parts.shared_strings},
                             std::pair{PackagePartKind::Styles, &parts.styles},
                             std::pair{PackagePartKind::CellMetadata, &parts.cell_metadata}}) {
    Result<std::optional<std::string>> related = workbook_related_part(archive, layout, rels_text, kind);
    if (!related) return fail(std::move(related.error()));
    *found = std::move(*related);
  }
  return parts;
}

Result<PackageLayout> read_package_layout(const PackageArchive& archive, const ReadBudget* budget) {
  PackageLayout layout;
  if (archive_has_part(archive, kContentTypesPart)) {
    Result<std::string> text = read_layout_part(archive, kContentTypesPart, budget);
    if (!text) return fail(std::move(text.error()));
    // Must be set before the workbook check below, which would otherwise pass any type.
    layout.typed = true;
    layout.types = content_types_by_name(parse_content_types(*text));
  }
  // Stands only when the package has no relationships part; otherwise the target found there
  // replaces it.
  layout.workbook_part = kConventionalWorkbookPart;
  if (archive_has_part(archive, kPackageRelsPart)) {
    Result<std::string> rels = read_layout_part(archive, kPackageRelsPart, budget);
    if (!rels) return fail(std::move(rels.error()));
    std::optional<std::string> target = first_relationship_target(*rels, "/officeDocument");
    // A relationships part that names no office document is an error; the conventional name is not
    // tried instead.
    if (!target) return fail(kMsgNoOfficeDocument);
    // The package's relationships start from its root.
    layout.workbook_part = join_relationship_target("", *target);
    layout.related = true;
  }
  if (!archive_has_part(archive, layout.workbook_part)) {
    return fail(fmt::format("{}: {}", layout.workbook_part, kMsgPartNotFound));
  }
  if (auto typed = check_part_content_type(layout, layout.workbook_part, PackagePartKind::Workbook); !typed) {
    return fail(std::move(typed.error()));
  }
  layout.workbook_rels_part = part_rels_path(layout.workbook_part);
  // Derived from the relationships part's name, so that must be set first. workbook_related_part
  // resolves relationship targets against this directory.
  layout.workbook_dir = rels_base_dir(layout.workbook_rels_part);
  return layout;
}

Result<std::optional<std::string>> read_workbook_part_at_path(const std::string& path) {
  Result<PackageArchive> archive = PackageArchive::open_file(path);
  if (!archive) return fail(std::move(archive.error()));
  // The preflight has to come before the layout, since reading the layout already decompresses
  // parts.
  if (auto checked = zip_preflight_default_budget(*archive); !checked) return fail(std::move(checked.error()));
  Result<PackageLayout> layout = read_package_layout(*archive, nullptr);
  if (!layout) return fail(std::move(layout.error()));
  // An absent workbook part has already failed in read_package_layout, so an empty result here
  // means its entry could not be opened.
  return read_package_part(*archive, layout->workbook_part);
}

}  // namespace vorpane
