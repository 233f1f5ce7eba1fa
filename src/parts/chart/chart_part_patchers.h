// Save-time patchers of a chart part's style, title, axis titles and legend overlay. Each is a pure
// function of the part text and one queued edit: it returns the whole new text, or one message of
// part_patch_messages.h and no text at all. Searches and splices follow part_text_splice.h.
#pragma once

#include "types/result.h"

#include "types/flat_map.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// The `val` of the first "<c:style" element, or a new style element right before the chart element
// when the part has none. The style must be 1..=48 (checked first, as the queue did).
Result<std::string> patch_chart_style(std::string_view text, uint32_t style);

// The text of the first run of the first "<c:title" in `text` (a whole part, or one axis element),
// every other run and property kept; with no title there, a rich title inserted before
// "<c:plotArea". The title is escaped.
Result<std::string> patch_chart_title_text(std::string_view text, std::string_view title);

// Titles of axes by their zero-based index among the catAx, valAx, dateAx and serAx elements of the
// part in document order. The axes are located once, in the unpatched text; the edits run from the
// highest index down so that every splice lies after the axes still to be patched.
Result<std::string> patch_chart_axis_title(std::string_view text,
                                           const FlatMap<uint64_t, std::string>& titles);

// The overlay flag of the existing legend ("1" or "0"), added as its last child when it has none.
Result<std::string> patch_chart_legend_overlay(std::string_view text, bool overlay);

}  // namespace vorpane
