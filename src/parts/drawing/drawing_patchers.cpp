#include "parts/drawing/drawing_patchers.h"

#include "parts/chart/part_patch_messages.h"

#include <array>
#include <string>
#include <utility>

namespace vorpane {
namespace {

struct AnchorKind {
  std::string_view open;
  std::string_view close;
};

// Order matters: on a tie at one position the earlier entry wins.
constexpr std::array<AnchorKind, 6> kAnchorKinds = {{
    {"<xdr:twoCellAnchor>", "</xdr:twoCellAnchor>"},
    {"<xdr:twoCellAnchor ", "</xdr:twoCellAnchor>"},
    {"<xdr:oneCellAnchor>", "</xdr:oneCellAnchor>"},
    {"<xdr:oneCellAnchor ", "</xdr:oneCellAnchor>"},
    {"<xdr:absoluteAnchor>", "</xdr:absoluteAnchor>"},
    {"<xdr:absoluteAnchor ", "</xdr:absoluteAnchor>"},
}};

constexpr std::string_view kTwoCellClose = "</xdr:twoCellAnchor>";

// The earliest start of an element named by `open` ("<a:xfrm"): the name must be followed by a
// space, ">" or "/", so a longer name sharing the prefix ("<a:lnRef") is passed over.
std::optional<size_t> find_drawing_element(std::string_view text, std::string_view open, size_t from = 0) {
  while (const std::optional<size_t> found = find_literal(text, open, from)) {
    const size_t after = *found + open.size();
    if (after < text.size() && (text[after] == ' ' || text[after] == '>' || text[after] == '/')) return found;
    from = *found + 1;
  }
  return std::nullopt;
}

struct AttributeTexts {
  std::string_view missing;  // empty: a missing attribute is inserted
  std::string malformed;
  std::string unterminated;
};

// The attribute's value in `tag` of `text` replaced with `value` (the quotes stay), or, when the
// tag lacks it and insertion is allowed, ` name="value"` placed before the tag's "/>" or ">".
Result<std::string> write_attribute(std::string_view text, TextSpan tag, std::string_view name,
                                    std::string_view value, const AttributeTexts& messages) {
  const std::string name_eq = std::string(name) + "=";
  const std::expected<TextSpan, AttributeFault> found = find_attribute_value(text, tag, name_eq);
  if (found) return splice(text, *found, value);
  switch (found.error()) {
    case AttributeFault::Missing: {
      if (!messages.missing.empty()) return fail(std::string(messages.missing));
      const bool self_closing = tag.size() >= 2 && text[tag.end - 2] == '/';
      const size_t at = tag.end - (self_closing ? 2 : 1);
      return insert_text(text, at, " " + std::string(name) + "=\"" + std::string(value) + "\"");
    }
    case AttributeFault::Malformed: return fail(messages.malformed);
    case AttributeFault::Unterminated: break;
  }
  return fail(messages.unterminated);
}

// Applies `patch_anchor` (anchor text, value → new anchor text) to every entry, highest index
// first, selecting each anchor afresh in the current text.
template <class Map, class Select, class Patch>
Result<std::string> patch_each_anchor(std::string_view text, const Map& edits, Select&& select, Patch&& patch_anchor) {
  std::string current(text);
  for (const auto& key : keys_descending(edits)) {
    const Result<TextSpan> span = select(current, key);
    if (!span) return fail(span.error());
    Result<std::string> patched = patch_anchor(std::string_view(current).substr(span->begin, span->size()), edits.at(key));
    if (!patched) return fail(std::move(patched.error()));
    current = splice(current, *span, *patched);
  }
  return current;
}

template <class Map, class Patch>
Result<std::string> patch_each_anchor(std::string_view text, const Map& edits, Patch&& patch_anchor) {
  return patch_each_anchor(text, edits, select_drawing_anchor, std::forward<Patch>(patch_anchor));
}

std::string close_tag_of(std::string_view tag) { return "</" + std::string(tag.substr(1)); }

}  // namespace

std::optional<DrawingAnchorStart> find_next_drawing_anchor(std::string_view text, size_t cursor) {
  std::optional<DrawingAnchorStart> best;
  for (const AnchorKind& kind : kAnchorKinds) {
    const size_t to = best ? best->begin + kind.open.size() : kTextEnd;  // only strictly earlier can win
    const std::optional<size_t> found = find_literal(text, kind.open, cursor, to);
    if (found && (!best || *found < best->begin)) best = DrawingAnchorStart{*found, kind.close};
  }
  return best;
}

Result<TextSpan> select_drawing_anchor(std::string_view text, uint64_t index) {
  size_t cursor = 0;
  for (uint64_t step = 0;; ++step) {
    const std::optional<DrawingAnchorStart> start = find_next_drawing_anchor(text, cursor);
    if (!start) return fail(msg_drawing_anchor_index_out_of_range(index));
    const std::optional<size_t> close = find_literal(text, start->close, start->begin);
    if (!close) return fail(kMsgDrawingAnchorUnterminated);
    cursor = *close + start->close.size();
    if (step == index) return TextSpan{start->begin, cursor};
  }
}

Result<TextSpan> select_two_cell_anchor(std::string_view text, uint64_t index) {
  size_t cursor = 0;
  for (uint64_t step = 0;; ++step) {
    const std::optional<size_t> bare = find_literal(text, kAnchorKinds[0].open, cursor);
    const std::optional<size_t> spaced = find_literal(text, kAnchorKinds[1].open, cursor);
    if (!bare && !spaced) return fail(msg_drawing_anchor_index_out_of_range(index));
    const size_t begin = std::min(bare.value_or(kTextEnd), spaced.value_or(kTextEnd));
    const std::optional<size_t> close = find_literal(text, kTwoCellClose, begin);
    if (!close) return fail(kMsgDrawingTwoCellAnchorUnterminated);
    cursor = *close + kTwoCellClose.size();
    if (step == index) return TextSpan{begin, cursor};
  }
}

Result<std::string> replace_marker_element_text(std::string_view text, std::string_view tag,
                                                std::string_view content) {
  const std::optional<size_t> open = find_literal(text, tag);
  if (!open) return fail(msg_drawing_anchor_missing(tag));
  const size_t inner = *open + tag.size();
  const std::optional<size_t> close = find_literal(text, close_tag_of(tag), inner);
  if (!close) return fail(msg_drawing_anchor_tag_unterminated(tag));
  return splice(text, {inner, *close}, content);
}

Result<std::string> patch_anchor_marker_cell(std::string_view anchor, std::string_view marker, uint32_t row,
                                             uint32_t col) {
  const std::optional<size_t> open = find_literal(anchor, marker);
  if (!open) return fail(msg_drawing_anchor_missing(marker));
  const size_t inner = *open + marker.size();
  const std::optional<size_t> close = find_literal(anchor, close_tag_of(marker), inner);
  if (!close) return fail(msg_drawing_anchor_tag_unterminated(marker));
  Result<std::string> content =
      replace_marker_element_text(anchor.substr(inner, *close - inner), "<xdr:col>", std::to_string(col));
  if (!content) return content;
  content = replace_marker_element_text(*content, "<xdr:row>", std::to_string(row));
  if (!content) return content;
  return splice(anchor, {inner, *close}, *content);
}

Result<std::string> patch_drawing_anchor(std::string_view text,
                                         const absl::flat_hash_map<uint64_t, DrawingAnchorEdit>& edits) {
  return patch_each_anchor(text, edits, select_two_cell_anchor,
                           [](std::string_view anchor, const DrawingAnchorEdit& edit) -> Result<std::string> {
                             Result<std::string> out =
                                 patch_anchor_marker_cell(anchor, "<xdr:from>", edit.from_row - 1, edit.from_col - 1);
                             if (!out) return out;
                             return patch_anchor_marker_cell(*out, "<xdr:to>", edit.to_row - 1, edit.to_col - 1);
                           });
}

Result<std::string> patch_drawing_shape_geometry(std::string_view text,
                                                 const absl::flat_hash_map<uint64_t, std::string>& presets) {
  return patch_each_anchor(text, presets, [](std::string_view anchor, const std::string& preset) -> Result<std::string> {
    const std::optional<size_t> start = find_drawing_element(anchor, "<a:prstGeom");
    if (!start) return fail(kMsgDrawingPrstGeomMissing);
    const std::optional<TextSpan> tag = find_opening_tag(anchor, *start);
    if (!tag) return fail(kMsgDrawingPrstGeomUnterminated);
    return write_attribute(anchor, *tag, "prst", preset,
                           {kMsgDrawingPrstGeomMissingPrst, kMsgDrawingPrstGeomPrstMalformed,
                            kMsgDrawingPrstGeomPrstUnterminated});
  });
}

Result<std::string> patch_drawing_shape_rotation(std::string_view text,
                                                 const absl::flat_hash_map<uint64_t, uint32_t>& degrees) {
  return patch_each_anchor(text, degrees, [](std::string_view anchor, uint32_t value) -> Result<std::string> {
    const std::optional<size_t> start = find_drawing_element(anchor, "<a:xfrm");
    if (!start) return fail(kMsgDrawingXfrmMissing);
    const std::optional<TextSpan> tag = find_opening_tag(anchor, *start);
    if (!tag) return fail(kMsgDrawingXfrmUnterminated);
    return write_attribute(anchor, *tag, "rot", std::to_string(uint64_t{value} * 60000),
                           {"", msg_drawing_transform_attribute_malformed("rot"),
                            msg_drawing_transform_attribute_unterminated("rot")});
  });
}

Result<std::string> patch_drawing_shape_flip(std::string_view text,
                                             const absl::flat_hash_map<uint64_t, DrawingShapeFlipEdit>& flips) {
  return patch_each_anchor(text, flips, [](std::string_view anchor, const DrawingShapeFlipEdit& edit) -> Result<std::string> {
    // Any byte may follow the name here: the transform is taken by a plain search.
    const std::optional<size_t> start = find_literal(anchor, "<a:xfrm");
    if (!start) return fail(kMsgDrawingXfrmMissing);
    const std::optional<TextSpan> found = find_opening_tag(anchor, *start);
    if (!found) return fail(kMsgDrawingXfrmUnterminated);
    // The tag is edited on its own: it always ends with ">", so an insertion always has a place.
    std::string tag(anchor.substr(found->begin, found->size()));
    const std::pair<std::string_view, std::optional<bool>> components[] = {{"flipH", edit.flip_horizontal},
                                                                           {"flipV", edit.flip_vertical}};
    for (const auto& [name, flag] : components) {
      if (!flag) continue;
      Result<std::string> next = write_attribute(tag, {0, tag.size()}, name, *flag ? "1" : "0",
                                                 {"", msg_drawing_transform_attribute_malformed(name),
                                                  msg_drawing_transform_attribute_unterminated(name)});
      if (!next) return next;
      tag = std::move(*next);
    }
    return splice(anchor, *found, tag);
  });
}

}  // namespace vorpane
