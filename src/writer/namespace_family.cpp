#include "writer/namespace_family.h"

#include <array>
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
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace vorpane
