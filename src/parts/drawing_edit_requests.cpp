/*
 * Validates requests to change drawing anchors and shapes and records the accepted ones in the
 * part edit queue of the VM state, keyed by part path and then by anchor index. Each request
 * checks the workbook and part first, then its own value, and writes to the queue last, so a
 * refused request leaves the queue as it was. A later request of the same kind for the same key
 * replaces the earlier one. The anchor index is not checked against the drawing here; it is only
 * stored as the key.
 */
#include "parts/part_edit_requests.h"

#include "types/ascii.h"
#include "types/unicode.h"
#include "vm/vm_state.h"

#include <array>
#include <cctype>
#include <cmath>

namespace vorpane {
namespace {

constexpr char kMsgShapeLoaded[] = "drawing shape edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgAnchorLoaded[] = "drawing anchor edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgDrawingPath[] = "drawing_part must be an xl/drawings/*.xml path";
constexpr char kMsgAnchorZero[] = "drawing anchor cells must be 1-based and non-zero";
constexpr char kMsgAnchorOrder[] = "drawing anchor end cell must not precede start cell";
constexpr char kMsgName[] = "drawing shape name must be 1..=16KiB and contain no control characters";
constexpr char kMsgDescription[] = "drawing shape description must be at most 16KiB and contain no control characters";
constexpr char kMsgTitle[] = "drawing shape title must be at most 16KiB and contain no control characters";
constexpr char kMsgText[] = "drawing shape text must be at most 16KiB and contain no control characters";
constexpr char kMsgRotation[] = "drawing shape rotation must be an integer in 0..=359 degrees";
constexpr char kMsgFlip[] = "at least one drawing shape flip value is required";
constexpr char kMsgFill[] = "drawing shape fill must be a 6-digit RGB or 8-digit ARGB hex string";
constexpr char kMsgShapeLineColor[] = "drawing shape line color must be a 6-digit RGB or 8-digit ARGB hex string";
constexpr char kMsgLineWidth[] = "drawing shape line width must be finite and in 0..=1584 points";
constexpr char kMsgDash[] = "drawing shape line dash is not a valid DrawingML preset dash";
constexpr char kMsgGeometry[] = "drawing shape geometry is not a supported preset";

// Names are kept in the exact case that gets queued, since XML attribute values are
// case-sensitive. The array size must equal the number of entries: a larger size would leave empty
// names at the end, and a blank request would match one of them.
constexpr std::array<std::string_view, 11> kDashes = {"solid",      "dot",     "dash",   "lgDash",
                                                      "dashDot",    "lgDashDot", "lgDashDotDot", "sysDash",
                                                      "sysDot",     "sysDashDot", "sysDashDotDot"};
// The order of the entries has no effect on the result, because match_name compares whole names
// and no two entries are equal when case is ignored. The size must be raised with each name added.
constexpr std::array<std::string_view, 152> kGeometries = {
    "accentBorderCallout1", "accentBorderCallout2", "accentBorderCallout3", "accentCallout1", "accentCallout2",
    "accentCallout3", "actionButtonBackPrevious", "actionButtonBeginning", "actionButtonBlank",
    "actionButtonDocument", "actionButtonEnd", "actionButtonForwardNext", "actionButtonHelp", "actionButtonHome",
    "actionButtonInformation", "actionButtonMovie", "actionButtonReturn", "actionButtonSound", "arc", "bevel",
    "blockArc", "bracePair", "bracketPair", "can", "chartPlus", "chartStar", "chartX", "chevron", "chord", "cloud",
    "cloudCallout", "corner", "cornerTabs", "cube", "curvedDownArrow", "curvedLeftArrow", "curvedRightArrow",
    "curvedUpArrow", "decagon", "diagStripe", "diamond", "donut", "doubleWave", "downArrow", "downArrowCallout",
    "ellipse", "ellipseRibbon", "ellipseRibbon2", "flowChartAlternateProcess", "flowChartDecision",
    "flowChartDocument", "flowChartInputOutput", "flowChartMagneticDisk", "flowChartMultidocument",
    "flowChartOffpageConnector", "flowChartOnlineStorage", "flowChartPredefinedProcess", "flowChartPreparation",
    "flowChartProcess", "flowChartPunchedCard", "flowChartPunchedTape", "flowChartSort",
    "flowChartSummingJunction", "flowChartTerminator", "foldedCorner", "frame", "funnel", "gear6", "gear9",
    "halfFrame", "heart", "heptagon", "hexagon", "homePlate", "horizontalScroll", "irregularSeal1",
    "irregularSeal2", "leftArrow", "leftArrowCallout", "leftBrace", "leftBracket", "leftRightArrow",
    "leftRightArrowCallout", "leftRightUpArrow", "leftUpArrow", "lightningBolt", "line", "lineInv", "mathDivide",
    "mathEqual", "mathMinus", "mathMultiply", "mathNotEqual", "mathPlus", "moon", "nonIsoscelesTrapezoid",
    "notchedRightArrow", "noSmoking", "octagon", "parallelogram", "pentagon", "pie", "pieWedge", "plaque", "plus",
    "quadArrow", "quadArrowCallout", "rect", "ribbon", "ribbon2", "rightArrow", "rightArrowCallout", "rightBrace",
    "rightBracket", "rightTriangle", "round1Rect", "round2DiagRect", "round2SameRect", "roundRect", "rtTriangle",
    "snip1Rect", "snip2DiagRect", "snip2SameRect", "snipRoundRect", "squareTabs", "star10", "star12", "star16",
    "star24", "star32", "star4", "star5", "star6", "star7", "star8", "stripedRightArrow", "sun", "swooshArrow",
    "teardrop", "trapezoid", "triangle", "upArrow", "upArrowCallout", "upDownArrow", "upDownArrowCallout",
    "uturnArrow", "verticalScroll", "wave", "wedgeEllipseCallout", "wedgeRectCallout", "wedgeRoundRectCallout",
    "whisker"};

// The order of the checks decides which message the caller sees: no loaded package, then a path of
// the wrong shape, then a part the source does not have. Only the first message varies, so that
// anchor requests can use their own wording.
Result<void> check_drawing(const VmState& state, std::string_view part, const char* loaded = kMsgShapeLoaded) {
  if (!has_source_package(state)) return fail(loaded);
  if (!is_drawing_part_path(part)) return fail(kMsgDrawingPath);
  return check_source_has_part(state, part);
}

// Both limits are inclusive and count bytes, not characters, so UTF-8 text outside ASCII reaches
// the upper limit with fewer characters. A minimum of 0 lets empty text through.
bool bounded_clean(std::string_view text, size_t min) {
  return text.size() >= min && text.size() <= kPartEditTextLimit && !has_control_character(text);
}

// The member pointer picks which map of the queue receives the text, so the text requests share
// one set of checks and differ only in minimum length, message and target map. The text is copied,
// so the caller's view need not outlive the call.
Result<void> queue_text(VmState& state, std::string_view part, uint64_t index, std::string_view text, size_t min,
                        const char* message, IndexedPartMap<std::string> PartEditQueue::*member) {
  if (auto checked = check_drawing(state, part); !checked) return checked;
  if (!bounded_clean(text, min)) return fail(message);
  (state.part_edits.*member)[std::string(part)][index] = std::string(text);
  return {};
}

// "#" then six digits, stored "FF" + the digits as typed, or eight digits, stored upper-cased.
std::optional<std::string> argb_color(std::string_view color) {
  // At most one "#" is dropped; a second one stays in the text and fails the digit check or the
  // length check.
  if (color.starts_with('#')) color.remove_prefix(1);
  if (color.size() != 6 && color.size() != 8) return std::nullopt;
  for (char c : color) {
    // The cast matters because passing a negative char to std::isxdigit is undefined behaviour,
    // and bytes above 127 are negative where char is signed.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // Both forms end up with eight digits, which lets the patchers drop the first pair without
  // asking which form was typed. "#1A2b3c" becomes "FF1A2b3c" and "801a2b3c" becomes "801A2B3C";
  // the 80 is queued, but the fill and line colour patchers do not write it.
  if (color.size() == 6) return "FF" + std::string(color);
  std::string out(color);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Works like queue_text, but stores the normalised colour instead of the caller's spelling.
Result<void> queue_color(VmState& state, std::string_view part, uint64_t index, std::string_view color,
                         const char* message, IndexedPartMap<std::string> PartEditQueue::*member) {
  if (auto checked = check_drawing(state, part); !checked) return checked;
  std::optional<std::string> argb = argb_color(color);
  if (!argb) return fail(message);
  (state.part_edits.*member)[std::string(part)][index] = std::move(*argb);
  return {};
}

// Returns the spelling from the list, never the caller's: " LGDASH " gives "lgDash". The view
// refers to the text behind the list's entries, not to the argument, so with the constant lists
// here it stays usable after the request's text is gone.
template <size_t N>
std::optional<std::string_view> match_name(const std::array<std::string_view, N>& list, std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  for (std::string_view name : list) {
    if (ascii_iequals(name, trimmed)) return name;
  }
  return std::nullopt;
}

}  // namespace

Result<void> queue_drawing_anchor_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                       const DrawingAnchorEdit& cells) {
  if (auto checked = check_drawing(state, part, kMsgAnchorLoaded); !checked) return checked;
  // Zero is refused before the order check, because the queued cells are 1-based while the markers
  // in the drawing are 0-based, and a zero would have no cell to map to.
  if (cells.from_row == 0 || cells.from_col == 0 || cells.to_row == 0 || cells.to_col == 0) {
    return fail(kMsgAnchorZero);
  }
  // Equal cells pass, so an anchor may start and end in the same row or column. Rows and columns
  // are compared separately: an end cell further down but further left is still refused.
  if (cells.to_col < cells.from_col || cells.to_row < cells.from_row) return fail(kMsgAnchorOrder);
  state.part_edits.drawing_anchors[std::string(part)][anchor_index] = cells;
  return {};
}

Result<void> queue_drawing_shape_name_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                           std::string_view name) {
  // The minimum of 1 makes the name the one text here that may not be empty.
  return queue_text(state, part, anchor_index, name, 1, kMsgName, &PartEditQueue::drawing_shape_names);
}
Result<void> queue_drawing_shape_description_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                                  std::string_view description) {
  // An empty description is accepted and queued as an edit like any other, not taken as a request
  // to do nothing.
  return queue_text(state, part, anchor_index, description, 0, kMsgDescription,
                    &PartEditQueue::drawing_shape_descriptions);
}
Result<void> queue_drawing_shape_title_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                            std::string_view title) {
  return queue_text(state, part, anchor_index, title, 0, kMsgTitle, &PartEditQueue::drawing_shape_titles);
}
Result<void> queue_drawing_shape_text_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                           std::string_view text) {
  // This map is separate from the one for text runs, so a request here and a request for run 0 of
  // the same anchor are both kept in the queue, although both address the anchor's first run.
  return queue_text(state, part, anchor_index, text, 0, kMsgText, &PartEditQueue::drawing_shape_texts);
}

Result<void> queue_drawing_shape_text_run_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                               uint64_t run_index, std::string_view text) {
  if (auto checked = check_drawing(state, part); !checked) return checked;
  if (!bounded_clean(text, 0)) return fail(kMsgText);
  // The key holds the anchor and the run, so edits to several runs of one anchor stand side by
  // side, and only a repeat of the same pair replaces an entry.
  state.part_edits.drawing_shape_text_runs[std::string(part)][RunKey{anchor_index, run_index}] = std::string(text);
  return {};
}

Result<void> queue_drawing_shape_hidden_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                             bool hidden) {
  if (auto checked = check_drawing(state, part); !checked) return checked;
  // A value of false is stored as an edit too; it does not remove an earlier entry, it overwrites
  // it.
  state.part_edits.drawing_shape_hidden[std::string(part)][anchor_index] = hidden;
  return {};
}

Result<void> queue_drawing_shape_rotation_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                               uint32_t degrees) {
  if (auto checked = check_drawing(state, part); !checked) return checked;
  // The type is unsigned, so only the upper end needs a check. 360 is refused, not wrapped to 0.
  // The largest accepted value, 359, comes to 21,540,000 in the 60,000ths of a degree that the
  // drawing uses, which fits in 32 bits.
  if (degrees >= 360) return fail(kMsgRotation);
  state.part_edits.drawing_shape_rotations[std::string(part)][anchor_index] = degrees;
  return {};
}

Result<void> queue_drawing_shape_flip_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                           DrawingShapeFlipEdit flip) {
  if (auto checked = check_drawing(state, part); !checked) return checked;
  if (!flip.flip_horizontal && !flip.flip_vertical) return fail(kMsgFlip);
  // The whole struct is assigned, so components are not merged across requests: a horizontal flip
  // followed by a separate vertical flip for the same anchor leaves only the vertical one queued.
  // To change both, give both in one request.
  state.part_edits.drawing_shape_flips[std::string(part)][anchor_index] = flip;
  return {};
}

Result<void> queue_drawing_shape_fill_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                           std::string_view color) {
  return queue_color(state, part, anchor_index, color, kMsgFill, &PartEditQueue::drawing_shape_fills);
}
Result<void> queue_drawing_shape_line_color_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                                 std::string_view color) {
  return queue_color(state, part, anchor_index, color, kMsgShapeLineColor, &PartEditQueue::drawing_shape_line_colors);
}

Result<void> queue_drawing_shape_line_width_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                                 double width_points) {
  if (auto checked = check_drawing(state, part); !checked) return checked;
  // The finite check is needed for NaN, which would pass both comparisons and make the integer
  // conversion below undefined. Both ends of the range are accepted. One point is 12,700 EMU, so
  // 0.75 points is stored as 9,525 and 0 points as 0.
  if (!std::isfinite(width_points) || width_points < 0.0 || width_points > 1584.0) return fail(kMsgLineWidth);
  // std::round takes halves away from zero; 1,584 points is 20,116,800 EMU, well inside 32 bits.
  state.part_edits.drawing_shape_line_widths[std::string(part)][anchor_index] =
      static_cast<uint32_t>(std::round(width_points * 12700.0));
  return {};
}

Result<void> queue_drawing_shape_line_dash_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                                std::string_view dash) {
  if (auto checked = check_drawing(state, part); !checked) return checked;
  // The comparison ignores case and surrounding whitespace, so "sysdash" is accepted and queued as
  // "sysDash".
  std::optional<std::string_view> name = match_name(kDashes, dash);
  if (!name) return fail(kMsgDash);
  state.part_edits.drawing_shape_line_dashes[std::string(part)][anchor_index] = std::string(*name);
  return {};
}

Result<void> queue_drawing_shape_geometry_edit(VmState& state, std::string_view part, uint64_t anchor_index,
                                               std::string_view preset) {
  if (auto checked = check_drawing(state, part); !checked) return checked;
  // The same matching as for dashes, against the longer list: " RoundRect " is queued as
  // "roundRect", while "round rect" is refused because inner spaces are not removed.
  std::optional<std::string_view> name = match_name(kGeometries, preset);
  if (!name) return fail(kMsgGeometry);
  state.part_edits.drawing_shape_geometries[std::string(part)][anchor_index] = std::string(*name);
  return {};
}

}  // namespace vorpane
