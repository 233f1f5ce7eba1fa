// The patchers search elements by the prefixes spreadsheet programs write ("c:" for the chart
// namespace, "a:" for DrawingML). A part that binds those namespaces otherwise (as its default
// namespace, or to another prefix) is patched through a renaming of its element names to the
// searched prefixes, which is undone on the patched text, so that it is edited like any other part
// and keeps its own prefixes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

inline constexpr std::string_view kChartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// A namespace and the prefix the patchers search its elements by.
struct SearchedPrefix {
  std::string_view namespace_uri;
  std::string_view prefix;
};

// Element prefixes as the part writes them ("" for its default namespace), each with the prefix
// searched for it.
struct PrefixRenaming {
  std::vector<std::pair<std::string, std::string>> written_to_searched;
  [[nodiscard]] bool empty() const { return written_to_searched.empty(); }
};

// From the declarations of the part's root element: the renaming each searched namespace needs.
// Empty when the part writes them with the searched prefixes already (or does not declare them), and
// also when a searched prefix is bound to another namespace, so that no renaming could be undone
// (the part is then patched as written).
PrefixRenaming element_prefix_renaming(std::string_view part, std::span<const SearchedPrefix> searched);

// The text with the prefix of every start and end tag renamed: written to searched, or back.
// Comments, CDATA sections and processing instructions are left alone.
std::string rename_element_prefixes(std::string_view text, const PrefixRenaming& renaming, bool back);

}  // namespace vorpane
