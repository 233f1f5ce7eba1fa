// The DrawingML prefix "a" that chart titles and drawing anchors write their text elements with.
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

inline constexpr std::string_view kDrawingMlNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Whether the part's root element declares the prefix "a". Parts written by spreadsheet programs
// do; one that does not needs the declaration on what a patch inserts.
bool root_declares_drawingml_prefix(std::string_view part);

// The declaration to put on an inserted element: empty when the root already declares "a".
std::string drawingml_prefix_declaration(bool root_declares);

}  // namespace vorpane
