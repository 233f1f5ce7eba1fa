// Moving a rectangle of cells by a row and column offset on its own sheet. Every formula of the
// workbook that points into the rectangle follows it (cell formulas of every sheet, defined names,
// the formulas of data validations, conditional formats and tables' columns), and one that names the
// cells it lands on loses them (#REF!), as in Excel. Merges lying wholly inside it move, and the
// per-cell style and number-format records go with their cells, as do the data validations and
// conditional formats of its cells (a rule partly inside is split; the cells moved onto lose theirs)
// and the tables lying wholly inside it. Lines (hidden rows, heights, widths), filters and comments
// stay.
//
// Shapes whose outcome would be a guess (a range reference, in any of those formulas, or a merge
// with one corner inside the rectangle, a moved merge landing on another) are refused before
// anything changes. The move takes no undo point and does not recalculate; it drops the
// recalculation plan of every sheet whose formulas it rewrote, so the next recalculation rebuilds from the cells. A spill goes with its anchor: whole when its block lies in
// the rectangle, else its old cells are cleared and it spreads anew where the anchor lands; the
// spilled values of an anchor that stays do not move, and a moved cell landing in a spill blocks it
// as a write would.
#pragma once

#include "types/address.h"
#include "types/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;

// "unknown sheet: {}"
std::string msg_move_unknown_sheet(std::string_view sheet_key);
// "cannot move {}: a range reference has exactly one corner inside the moved area, ..."
std::string msg_move_reference_corner(const CellRect& source);
// "cannot move: merge {} partially overlaps the moved area, ..."
std::string msg_move_merge_partial(const CellRect& merge);
// "cannot move: relocating merge {} would overlap an existing merge" (the merge at its new place)
std::string msg_move_merge_overlap(const CellRect& moved_merge);

// Moves the cells of `source` on the sheet so that its top-left lands on (dest_row, dest_col); the
// caller keeps the destination inside the grid. Destination cells whose source counterpart holds
// no stored cell keep their content. Drops the sheet's append cursor even when the move is refused.
Result<void> move_range_cells(VmState& state, std::string_view sheet_key, const CellRect& source, uint32_t dest_row,
                              uint32_t dest_col);

}  // namespace vorpane
