/*
 * Sorts the entries of a workbook's ZIP package by name into those a save writes anew, those whose
 * text it needs, and those it can carry over. One walk over the archive builds a map from entry
 * name to text, and the functions that pick parts to keep or leave out work from that map, mostly
 * from its keys. Bytes of other parts are fetched from the archive on request. The remaining
 * functions are small searches over chart, relationship and content type lists. Nothing here keeps
 * state between calls.
 */
#include "writer/source_package_scan.h"

#include "reader/part_paths.h"
#include "writer/package_relationships.h"
#include "types/ascii.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

constexpr std::string_view kRegeneratedNames[] = {
    "_rels/.rels",          "xl/styles.xml",        "xl/workbook.xml", "[Content_Types].xml",
    "xl/sharedStrings.xml", "xl/_rels/workbook.xml.rels", "xl/metadata.xml",
};
// Not the same set as above: shared strings and metadata are regenerated, yet their source text is
// not loaded from the archive.
constexpr std::string_view kRewritableNames[] = {"xl/styles.xml", "xl/workbook.xml", "[Content_Types].xml"};
constexpr std::string_view kWorksheetFolder = "xl/worksheets/";
constexpr std::string_view kVbaProjectPrefix = "xl/vbaProject";
constexpr std::string_view kExternalLinksFolder = "xl/externalLinks/";

bool is_folder_entry(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

bool is_in(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string msg_passthrough_truncated(std::string_view name, uint64_t read, uint64_t declared) {
  return fmt::format("ZIP passthrough entry was truncated: {} ({} of {} bytes)", name, read, declared);
}

// Covers everything below the worksheet folder, nested parts included. The size test matches the
// five characters of ".rels".
bool is_rewritable_part(std::string_view name) {
  if (name.size() < 5) return false;
  return name.ends_with(".rels") || is_in(kRewritableNames, name) || name.starts_with(kWorksheetFolder);
}

bool is_regenerated_part(std::string_view name) {
  if (is_in(kRegeneratedNames, name)) return true;
  // Only files directly in the folder count: xl/worksheets/sheet1.xml passes, while a part in a
  // subfolder has a further slash and does not.
  return name.size() >= 14 && name.starts_with(kWorksheetFolder) && name.ends_with(".xml") &&
         name.find('/', kWorksheetFolder.size()) == std::string_view::npos;
}

bool is_unreachable_or_shadowed_part(std::string_view name) {
  const std::string normal = normalize_part_path(name);
  if (normal != name) return true;
  // The exact spelling is the regenerated part itself, so it must leave before the looser
  // comparison below, which would match it too.
  if (is_regenerated_part(name)) return false;
  // Compared as readers compare part names: escapes decoded, either slash, any letter case.
  const std::string identity = part_name_identity(name);
  for (const std::string_view regenerated : kRegeneratedNames) {
    // The list holds mixed-case names, so it is lowered to meet the identity: xl/Styles.xml is
    // caught here as a second spelling of xl/styles.xml.
    if (identity == ascii_lower(regenerated)) return true;
  }
  // Catches other spellings of worksheet parts, which the fixed list doesn't hold.
  return is_regenerated_part(identity);
}

// The result has a key for every entry except folders, with an empty text where the part was
// neither supplied nor rewritable. An empty text therefore doesn't mean an empty part; the keys
// serve as the package's list of names.
Result<SourcePartTexts> read_rewritable_parts(const PackageArchive& archive,
                                              const TextMap<std::shared_ptr<const std::string>>* without_rows) {
  SourcePartTexts parts;
  const uint64_t count = archive.entry_count();
  for (uint64_t i = 0; i < count; ++i) {
    Result<std::string> name = entry_name_at(archive, i);
    if (!name) return fail(std::move(name.error()));
    if (is_folder_entry(*name)) continue;
    std::string bytes;
    const std::string* kept = nullptr;
    // A text supplied by the caller replaces the archive read, but only for regenerated parts; a
    // null pointer in the map falls back to the archive.
    if (without_rows != nullptr && is_regenerated_part(*name)) {
      const auto found = without_rows->find(*name);
      if (found != without_rows->end() && found->second != nullptr) kept = found->second.get();
    }
    if (kept != nullptr) {
      bytes = *kept;
    } else if (is_rewritable_part(*name)) {
      Result<EntryBytes> read = read_entry_at(archive, i);
      if (!read) return fail(std::move(read.error()));
      bytes = std::move(read->bytes);
    }
    // When two entries share a name, the later one wins.
    parts.insert_or_assign(std::move(*name), std::move(bytes));
  }
  return parts;
}

// Decides by name alone, so parts with empty texts are kept like any other.
PassthroughSet collect_passthrough_parts(const SourcePartTexts& parts, bool macros_kept,
                                         const PassthroughSet& left_out, bool drop_external_links) {
  PassthroughSet kept;
  for (const auto& [name, bytes] : parts) {
    if (is_regenerated_part(name)) continue;
    if (!macros_kept && name.size() >= 13 && name.starts_with(kVbaProjectPrefix)) continue;
    if (left_out.contains(name)) continue;
    if (drop_external_links && name.size() >= 17 && name.starts_with(kExternalLinksFolder)) continue;
    kept.insert(name);
  }
  return kept;
}

Result<void> read_source_part_bytes(const PackageArchive& archive, std::string_view name, std::string& out) {
  const std::optional<uint64_t> index = archive.find(name);
  if (!index) return fail(fmt::format("{}: {}", name, kMsgPartNotFound));
  Result<EntryBytes> read = read_entry_at(archive, *index);
  if (!read) return fail(std::move(read.error()));
  // A short read is an error here, and `out` is assigned only after this check, so a failure
  // leaves it unchanged.
  if (read->bytes.size() != read->declared_size) {
    return fail(msg_passthrough_truncated(name, read->bytes.size(), read->declared_size));
  }
  out = std::move(read->bytes);
  return {};
}

// Works in two passes: the workbook's relationships find link parts wherever they are stored, then
// the folder scan adds those no relationship names. With null `links` nothing counts as read, so
// every link part found is returned.
PassthroughSet unread_external_link_parts(const SourcePartTexts& parts, std::string_view workbook_rels_name,
                                          std::string_view workbook_dir, const ExternalLinkCaches* links) {
  TextSet read;
  if (links != nullptr) read.insert(links->parts.begin(), links->parts.end());
  PassthroughSet unread;
  if (const auto rels = parts.find(workbook_rels_name); rels != parts.end()) {
    for (const auto& [type, target] : parse_part_relationships(rels->second)) {
      if (!type.ends_with("/externalLink")) continue;
      // Targets are relative to the workbook's folder; one that names no part in the package is
      // skipped.
      std::string part = resolve_relationship_target(workbook_dir, target);
      if (!read.contains(part) && parts.contains(part)) unread.insert(std::move(part));
    }
  }
  for (const auto& [name, bytes] : parts) {
    if (!name.starts_with(kExternalLinksFolder) || read.contains(name)) continue;
    // A relationships part goes with its part: xl/externalLinks/_rels/x.xml.rels describes x.xml.
    const size_t rels_folder = name.rfind("/_rels/");
    if (name.ends_with(".rels") && rels_folder != std::string::npos) {
      // The 7 skips "/_rels/" and the 12 also drops ".rels". For xl/externalLinks/_rels/x.xml.rels
      // the slash is at 16 and the size is 33, so 5 characters remain and the owner is
      // xl/externalLinks/x.xml.
      std::string owner = name.substr(0, rels_folder + 1) + name.substr(rels_folder + 7, name.size() - rels_folder - 12);
      if (read.contains(owner)) continue;
    }
    unread.insert(name);
  }
  return unread;
}

std::vector<CarriedRelationship> drop_external_link_rels(std::vector<CarriedRelationship> relationships) {
  // Matching the end of the type accepts any namespace before it, and leaves longer types such as
  // externalLinkPath alone.
  std::erase_if(relationships, [](const CarriedRelationship& r) { return r.type.ends_with("/externalLink"); });
  return relationships;
}

void remove_entries_named(std::vector<std::pair<std::string, std::string>>& entries, std::string_view name) {
  std::erase_if(entries, [&](const auto& entry) { return entry.first == name; });
}

bool any_new_chart_on_drawing(std::span<const NewChart> charts, std::string_view drawing_part) {
  return std::any_of(charts.begin(), charts.end(), [&](const NewChart& c) { return c.drawing_part == drawing_part; });
}

// Returns the index with the chart so that a caller can continue from index + 1. The pointer
// refers into `charts` and lasts only as long as that storage.
std::optional<std::pair<const NewChart*, size_t>> next_new_chart_on_drawing(std::span<const NewChart> charts,
                                                                            size_t from, std::string_view drawing_part) {
  for (size_t i = from; i < charts.size(); ++i) {
    if (charts[i].drawing_part == drawing_part) return std::pair{&charts[i], i};
  }
  return std::nullopt;
}

size_t count_new_charts_on_drawing(std::span<const NewChart> charts, std::string_view drawing_part) {
  return static_cast<size_t>(
      std::count_if(charts.begin(), charts.end(), [&](const NewChart& c) { return c.drawing_part == drawing_part; }));
}

// Gives the first match, compared exactly, as a pointer into the caller's list, or null when there
// is none.
const std::pair<std::string, std::string>* find_content_type_override(
    std::span<const std::pair<std::string, std::string>> overrides, std::string_view part_name) {
  const auto found =
      std::find_if(overrides.begin(), overrides.end(), [&](const auto& entry) { return entry.first == part_name; });
  return found == overrides.end() ? nullptr : &*found;
}

bool has_vba_project_part(const SourcePartTexts& parts) {
  return std::any_of(parts.begin(), parts.end(), [](const auto& entry) {
    // More than 12 characters is the same bound as the 13 in collect_passthrough_parts, the length
    // of the prefix.
    return entry.first.size() > 12 && entry.first.starts_with(kVbaProjectPrefix);
  });
}

// Checks one direction only: a name in the list without sheet info goes unnoticed, and empty
// `sheet_info` gives false.
bool any_key_not_in_list(const PerSheet<SheetInfo>& sheet_info, std::span<const SheetKey> names) {
  return std::any_of(sheet_info.begin(), sheet_info.end(), [&](const auto& entry) {
    return std::find(names.begin(), names.end(), entry.first) == names.end();
  });
}

}  // namespace vorpane
