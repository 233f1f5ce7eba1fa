#include "writer/namespace_family.h"

#include "types/serial_date.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <utility>

namespace vorpane {
namespace {

constexpr std::string_view kStrictBase = "http://purl.oclc.org/ooxml/";
constexpr std::string_view kTransitionalBase = "http://schemas.openxmlformats.org/";

// The strict names whose transitional twins are spelt otherwise, after the folder's year.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRenamed{{
    {"officeDocument/extendedProperties", "officeDocument/2006/extended-properties"},
    {"officeDocument/customProperties", "officeDocument/2006/custom-properties"},
    {"officeDocument/relationships/extendedProperties", "officeDocument/2006/relationships/extended-properties"},
    {"officeDocument/relationships/customProperties", "officeDocument/2006/relationships/custom-properties"},
}};

bool ends_uri(char c) { return c == '"' || c == '\'' || c == '<' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The span of the root element's start tag (from its "<" to its ">"), past the declaration,
// comments and processing instructions; none when the text has no element.
std::optional<std::pair<size_t, size_t>> root_start_tag(std::string_view text) {
  size_t at = text.find('<');
  while (at != std::string_view::npos && at + 1 < text.size() && (text[at + 1] == '?' || text[at + 1] == '!')) {
    at = text.find('<', at + 1);
  }
  if (at == std::string_view::npos) return std::nullopt;
  const size_t end = text.find('>', at);
  if (end == std::string_view::npos) return std::nullopt;
  return std::pair{at, end};
}

// An attribute of a start tag: where its name begins, where its value begins and ends (inside the
// quotes), and where the whole ends (past the closing quote).
struct TagAttribute {
  size_t name_at = 0;
  size_t value_at = 0;
  size_t value_end = 0;
  size_t end = 0;
};

std::optional<TagAttribute> find_tag_attribute(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || !is_xml_space(tag[at - 1])) continue;
    size_t j = at + name.size();
    while (j < tag.size() && is_xml_space(tag[j])) ++j;
    if (j >= tag.size() || tag[j] != '=') continue;
    ++j;
    while (j < tag.size() && is_xml_space(tag[j])) ++j;
    if (j >= tag.size() || (tag[j] != '"' && tag[j] != '\'')) continue;
    const size_t close = tag.find(tag[j], j + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return TagAttribute{at, j + 1, close, close + 1};
  }
  return std::nullopt;
}

// A strict pivot cache definition writes the time of its last refresh in refreshedDate as an ISO
// date and time; the transitional schema has a number of days there (a double, days since 30
// December 1899) and the ISO form in refreshedDateIso. Rewritten so, or dropped when it is neither.
bool make_pivot_cache_refresh_date_transitional(std::string& text) {
  const auto root = root_start_tag(text);
  if (!root) return false;
  const std::string_view tag = std::string_view(text).substr(root->first, root->second - root->first);
  size_t name_end = 1;
  while (name_end < tag.size() && !is_xml_space(tag[name_end]) && tag[name_end] != '/') ++name_end;
  std::string_view name = tag.substr(1, name_end - 1);
  if (const size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  if (name != "pivotCacheDefinition") return false;
  const std::optional<TagAttribute> date = find_tag_attribute(tag, "refreshedDate");
  if (!date) return false;
  const std::string_view value = tag.substr(date->value_at, date->value_end - date->value_at);
  double number = 0;
  const auto [number_end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec == std::errc() && number_end == value.data() + value.size()) return false;
  std::string replacement;
  if (const std::optional<double> serial = parse_iso_date_time(value)) {
    replacement = fmt::format("refreshedDate=\"{}\"", *serial);
    if (!find_tag_attribute(tag, "refreshedDateIso")) replacement += fmt::format(" refreshedDateIso=\"{}\"", value);
  }
  size_t from = root->first + date->name_at;
  if (replacement.empty()) --from;  // the space before the attribute goes with it
  text.replace(from, root->first + date->end - from, replacement);
  return true;
}

}  // namespace

bool mentions_strict_namespace(std::string_view text) { return text.find(kStrictBase) != std::string_view::npos; }

std::optional<std::string> transitional_uri(std::string_view uri) {
  if (!uri.starts_with(kStrictBase)) return std::nullopt;
  const std::string_view rest = uri.substr(kStrictBase.size());
  for (const auto& [strict, transitional] : kRenamed) {
    if (rest == strict) return std::string(kTransitionalBase) + std::string(transitional);
  }
  // "<folder>/<name...>" becomes "<folder>/2006/<name...>": spreadsheetml/main,
  // officeDocument/relationships/worksheet, drawingml/chart and the like.
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return std::nullopt;
  std::string out(kTransitionalBase);
  out.append(rest.substr(0, slash)).append("/2006/").append(rest.substr(slash + 1));
  return out;
}

std::optional<std::string> with_transitional_namespaces(std::string_view text) {
  if (!mentions_strict_namespace(text) && text.find("conformance=") == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  bool changed = false;
  for (size_t at = text.find(kStrictBase); at != std::string_view::npos; at = text.find(kStrictBase, at + 1)) {
    // Only a URI that is a whole attribute value: text that happens to spell one stays.
    if (at < 2 || (text[at - 1] != '"' && text[at - 1] != '\'') || text[at - 2] != '=') continue;
    size_t end = at;
    while (end < text.size() && !ends_uri(text[end])) ++end;
    if (end == text.size() || text[end] != text[at - 1]) continue;
    const std::optional<std::string> twin = transitional_uri(text.substr(at, end - at));
    if (!twin) continue;
    out.append(text.substr(copied, at - copied)).append(*twin);
    copied = end;
    changed = true;
  }
  out.append(text.substr(copied));
  // The workbook's mark of the strict family goes with it (looked for in the root start tag only).
  size_t root = out.find('<');
  while (root != std::string::npos && root + 1 < out.size() && (out[root + 1] == '?' || out[root + 1] == '!')) {
    root = out.find('<', root + 1);
  }
  const size_t root_end = root == std::string::npos ? std::string::npos : out.find('>', root);
  for (const std::string_view mark : {std::string_view(" conformance=\"strict\""), std::string_view(" conformance='strict'")}) {
    if (const size_t at = out.find(mark, root == std::string::npos ? 0 : root); at < root_end) {
      out.erase(at, mark.size());
      changed = true;
    }
  }
  if (make_pivot_cache_refresh_date_transitional(out)) changed = true;
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace vorpane
