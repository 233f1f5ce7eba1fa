/*
 * Follows relationships from the workbook part to its pivot caches, and through each worksheet and
 * its drawings to the charts, noting which sheets host such objects and which sheet names they
 * mention. package_part_references is the way in: it keeps the latest result under a mutex and
 * runs scan_package when the path, size or write time differs. A part that cannot be read is
 * passed over and the walk goes on, but without a readable archive, layout or workbook part the
 * result stays empty.
 */
#include "reader/part_reference_scan.h"

#include "reader/package_archive.h"
#include "reader/package_layout.h"
#include "reader/part_paths.h"
#include "reader/workbook_part.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_unescape.h"
#include "types/unicode_case.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

namespace vorpane {
namespace {

// A failed read and an absent part both come back as nullopt, so callers need a single test.
std::optional<std::string> part_text_of(const PackageArchive& archive, std::string_view name) {
  Result<std::optional<std::string>> text = read_package_part(archive, name);
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

// The parts the relationships part of `part` names with a Type ending in `suffix`.
std::vector<std::string> related_parts(const PackageArchive& archive, std::string_view part, std::string_view suffix) {
  std::vector<std::string> out;
  const std::string rels_name = part_rels_path(part);
  const std::optional<std::string> rels = part_text_of(archive, rels_name);
  if (!rels) return out;
  for (const auto& [id, target] : relationships_by_type_suffix(*rels, suffix)) {
    // Targets are resolved against the folder of the part that owns the relationships: those of
    // "xl/worksheets/sheet1.xml" start from "xl/worksheets/".
    out.push_back(join_relationship_target(rels_base_dir(rels_name), target));
  }
  return out;
}

// The texts of every element of that local name in the part.
std::vector<std::string> element_texts(std::string_view text, std::string_view local_name) {
  std::vector<std::string> out;
  for (const std::string& element : xml_find_all_elements(text, local_name)) {
    const size_t open_end = element.find('>');
    const size_t close = element.rfind("</");
    // A self-closed element such as "<f/>" has no closing tag and is left out; "<f></f>" passes
    // and gives an empty text.
    if (open_end == std::string::npos || close == std::string::npos || close <= open_end) continue;
    // Unescaped here because formula_sheet_qualifiers compares raw characters: an "&apos;" left as
    // written would not open a quoted name.
    out.emplace_back(xml_unescape(std::string_view(element).substr(open_end + 1, close - open_end - 1)).view());
  }
  return out;
}

void add_unique(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

PartReferences scan_package(const std::string& path) {
  PartReferences refs;
  Result<PackageArchive> archive = PackageArchive::open_file(path);
  if (!archive || !zip_preflight_default_budget(*archive)) return refs;
  const Result<PackageLayout> layout = read_package_layout(*archive, nullptr);
  if (!layout) return refs;
  const std::string& workbook_part = layout->workbook_part;
  const std::optional<std::string> workbook = part_text_of(*archive, workbook_part);
  if (!workbook) return refs;
  for (const std::string& cache : related_parts(*archive, workbook_part, "/pivotCacheDefinition")) {
    // Set before the cache is read, so a cache whose text is missing, or which names no source
    // sheet, still counts.
    refs.has_charts_or_pivots = true;
    const std::optional<std::string> text = part_text_of(*archive, cache);
    if (!text) continue;
    if (const std::optional<std::string> source = xml_find_element(*text, "worksheetSource")) {
      if (const std::optional<std::string> sheet = xml_tag_attribute(*source, "sheet")) {
        add_unique(refs.referenced_sheets, unicode_to_lower(*sheet));
      }
    }
  }
  for (const std::string& sheet : related_parts(*archive, workbook_part, "/worksheet")) {
    // A pivot table marks its sheet as a host even when the sheet has no drawing.
    bool hosts = !related_parts(*archive, sheet, "/pivotTable").empty();
    for (const std::string& drawing : related_parts(*archive, sheet, "/drawing")) {
      for (const std::string& chart : related_parts(*archive, drawing, "/chart")) {
        hosts = true;
        refs.has_charts_or_pivots = true;
        const std::optional<std::string> text = part_text_of(*archive, chart);
        if (!text) continue;
        for (const std::string& formula : element_texts(*text, "f")) {
          for (std::string& name : formula_sheet_qualifiers(formula)) {
            add_unique(refs.referenced_sheets, std::move(name));
          }
        }
      }
    }
    if (hosts) add_unique(refs.hosting_parts, sheet);
  }
  return refs;
}

}  // namespace

std::vector<std::string> formula_sheet_qualifiers(std::string_view formula) {
  std::vector<std::string> out;
  size_t i = 0;
  size_t word_start = 0;
  // ':' is not a break, so "Jan:Mar" reaches its '!' as one word and is split there.
  auto is_break = [](char c) {
    return c == '(' || c == ')' || c == ',' || c == ' ' || c == '=' || c == '+' || c == '-' || c == '*' ||
           c == '/' || c == '&' || c == ';' || c == '{' || c == '}';
  };
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '\'') {
      std::string name;
      for (++i; i < formula.size(); ++i) {
        if (formula[i] == '\'') {
          if (i + 1 < formula.size() && formula[i + 1] == '\'') {
            name += '\'';
            ++i;
            continue;
          }
          break;
        }
        name += formula[i];
      }
      ++i;
      if (i < formula.size() && formula[i] == '!') out.push_back(unicode_to_lower(name));
      // The word restarts at the '!' itself, so the unquoted branch below finds an empty word and
      // does not add the name twice.
      word_start = i;
      continue;
    }
    if (c == '"') {
      // A '!' inside a string literal is no qualifier. A doubled quote reads as one literal ending
      // and the next beginning, which skips the same text.
      for (++i; i < formula.size() && formula[i] != '"'; ++i) {
      }
      ++i;
      word_start = i;
      continue;
    }
    if (is_break(c)) {
      word_start = i + 1;
    } else if (c == '!' && i > word_start) {
      std::string_view name = formula.substr(word_start, i - word_start);
      // A 3-D reference names its first and last sheets.
      if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
        out.push_back(unicode_to_lower(name.substr(0, colon)));
        name = name.substr(colon + 1);
      }
      out.push_back(unicode_to_lower(name));
    }
    ++i;
  }
  return out;
}

std::shared_ptr<const PartReferences> package_part_references(const std::string& path) {
  static std::mutex mutex;
  static std::string cached_key;
  static std::shared_ptr<const PartReferences> cached;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  const auto time = std::filesystem::last_write_time(path, error);
  // A file saved again under the same path with another size or write time gets a new key, and so
  // a new scan.
  const std::string key =
      fmt::format("{}\n{}\n{}", path, size, error ? 0 : time.time_since_epoch().count());
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (cached && cached_key == key) return cached;
  }
  // The scan runs without the lock, so a slow package does not hold up other callers. Two threads
  // may scan the same file at once; each returns its own result and the later one to lock stays
  // cached. Replacing the entry leaves results already handed out alive through their shared_ptr.
  auto found = std::make_shared<const PartReferences>(scan_package(path));
  const std::lock_guard<std::mutex> lock(mutex);
  cached_key = key;
  cached = found;
  return found;
}

}  // namespace vorpane
