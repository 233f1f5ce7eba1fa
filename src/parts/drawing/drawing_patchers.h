// Save-time patchers of drawing parts: anchors are found by index with plain text searches over the
// three anchor kinds, and one attribute or marker cell inside the anchor is spliced; every other
// byte of the part is kept. Each patcher takes the whole part text and its edits and gives the new
// text or one fixed message. Edits are applied highest anchor index first, and each edit selects its
// anchor again in the text the previous edit produced.
#pragma once

#include "parts/chart/part_text_splice.h"
#include "types/result.h"
#include "vm/part_edit_queue.h"

#include "types/flat_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// Where the next anchor of any kind opens, and the close tag of its kind.
struct DrawingAnchorStart {
  size_t begin = 0;
  std::string_view close;
};

// The earliest anchor open tag at or after `cursor`; on a tie the kind listed first wins.
std::optional<DrawingAnchorStart> find_next_drawing_anchor(std::string_view text, size_t cursor);

// The span of the anchor with this 0-based index, counting all three kinds in document order;
// anchors nested inside an anchor are not counted.
Result<TextSpan> select_drawing_anchor(std::string_view text, uint64_t index);

// As select_drawing_anchor, but counting two-cell anchors only (the anchor patcher moves cells).
Result<TextSpan> select_two_cell_anchor(std::string_view text, uint64_t index);

// The content of the first `tag` element ("<xdr:col>", "<xdr:row>") replaced with `content`.
Result<std::string> replace_marker_element_text(std::string_view text, std::string_view tag, std::string_view content);

// The column and row of the `marker` ("<xdr:from>" or "<xdr:to>") of an anchor, 0-based; the
// offsets stay.
Result<std::string> patch_anchor_marker_cell(std::string_view anchor, std::string_view marker, uint32_t row,
                                             uint32_t col);

// Moves two-cell anchors to the queued 1-based cells.
Result<std::string> patch_drawing_anchor(std::string_view text,
                                         const FlatMap<uint64_t, DrawingAnchorEdit>& edits);

// The prst of the anchor's a:prstGeom (never created).
Result<std::string> patch_drawing_shape_geometry(std::string_view text,
                                                 const FlatMap<uint64_t, std::string>& presets);

// The rot of the anchor's a:xfrm in 60,000ths of a degree, inserted when absent.
Result<std::string> patch_drawing_shape_rotation(std::string_view text,
                                                 const FlatMap<uint64_t, uint32_t>& degrees);

// flipH and/or flipV of the anchor's a:xfrm ("1" or "0"), inserted when absent; a component not
// given is left as it is.
Result<std::string> patch_drawing_shape_flip(std::string_view text,
                                             const FlatMap<uint64_t, DrawingShapeFlipEdit>& flips);

// One attribute of the anchor's xdr:cNvPr ("name", "descr", "title" or "hidden"), written escaped;
// descr, title and hidden are inserted when absent, a missing name fails.
Result<std::string> patch_drawing_cnvpr_attribute(std::string_view text,
                                                  const FlatMap<uint64_t, std::string>& values,
                                                  std::string_view attribute);

// The w of the anchor's first a:ln start tag, in EMU, inserted when absent.
Result<std::string> patch_drawing_shape_line_width(std::string_view text,
                                                   const FlatMap<uint64_t, uint32_t>& widths);

// The val of the a:prstDash inside the anchor's first line element (never created).
Result<std::string> patch_drawing_shape_line_dash(std::string_view text,
                                                  const FlatMap<uint64_t, std::string>& dashes);

// The val of the first a:srgbClr inside the anchor's first line element, from a stored AARRGGBB
// colour whose alpha pair is dropped (never created).
Result<std::string> patch_drawing_shape_line_color(std::string_view text,
                                                   const FlatMap<uint64_t, std::string>& colors);

// The text of the run-index-th "<a:t>" of the anchor, escaped; keys (anchor, run) highest first.
Result<std::string> patch_drawing_shape_text_run(std::string_view text,
                                                 const FlatMap<RunKey, std::string>& runs);

// The first run of each anchor: the text-run patcher with run index 0.
Result<std::string> patch_drawing_shape_first_text_run(std::string_view text,
                                                       const FlatMap<uint64_t, std::string>& texts);

// The solid RGB fill of the anchor's shape properties from a stored AARRGGBB colour (alpha
// dropped): the first solid fill after the properties' start tag is rewritten, or one is added as
// their last child.
Result<std::string> patch_drawing_shape_fill(std::string_view text,
                                             const FlatMap<uint64_t, std::string>& fills);

}  // namespace vorpane
