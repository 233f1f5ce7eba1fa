// The positions of the objects a sheet's drawings hold (pictures, shapes, text boxes, form controls),
// moved by the row and column edits the sheet had since it was loaded, in order, as Excel moves
// them: an object that moves and sizes with its cells has each corner follow the line under it (an
// insert inside its span grows it, a delete of its span squeezes it to nothing at the deletion
// line); one that moves without sizing follows its top-left cell and keeps its size; one that does
// neither stays. No object is ever dropped, and no corner is written before the other.
#pragma once

#include "workbook/line_edit.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vorpane {

// One corner of an anchor: 0-based column and row, each with its offset into the cell.
struct AnchorCorner {
  int64_t col = 0;
  int64_t col_offset = 0;
  int64_t row = 0;
  int64_t row_offset = 0;
  friend bool operator==(const AnchorCorner&, const AnchorCorner&) = default;
};

// How an anchored object follows its cells.
enum class AnchorFollow { MoveAndSize, Move, Stay };

// The corners after every edit. `to` may be null (an anchor with a size instead of a second corner).
void replay_edits_on_anchor_corners(AnchorCorner& from, AnchorCorner* to, AnchorFollow follow,
                                    std::span<const LineEdit> edits);

// A DrawingML drawing part with the from and to markers of each two-cell and one-cell anchor moved:
// a two-cell anchor as its editAs says (twoCell when absent), a one-cell anchor with its top-left
// cell; absolute anchors stay. Unchanged text when nothing moves.
std::string replay_edits_on_drawing_anchors(std::string_view text, std::span<const LineEdit> edits);

// A worksheet's `controls` or `oleObjects` element with the from and to markers of each object's
// `anchor` moved: with sizeWithCells as an object that moves and sizes, with moveWithCells alone as
// one that moves, with neither it stays. Unchanged text when nothing moves.
std::string replay_edits_on_object_anchors(std::string_view text, std::span<const LineEdit> edits);

// A legacy drawing shape's x:Anchor text as its two corners, none when it is not a list of eight
// integers; and the corners written back as Excel writes them.
std::optional<std::pair<AnchorCorner, AnchorCorner>> parse_legacy_anchor(std::string_view anchor);
std::string legacy_anchor_text(const AnchorCorner& from, const AnchorCorner& to);

// The text of a legacy drawing shape's x:Anchor ("LeftColumn, LeftOffset, TopRow, TopOffset,
// RightColumn, RightOffset, BottomRow, BottomOffset") moved as `follow` says; as it is when it is
// not a list of eight numbers.
std::string replay_edits_on_legacy_anchor(std::string_view anchor, AnchorFollow follow,
                                          std::span<const LineEdit> edits);

}  // namespace vorpane
