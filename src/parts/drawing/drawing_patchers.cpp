/*
 * Applies queued edits to the text of a drawing part and returns the new text, or the first
 * failure with no partial result. Most patchers go through patch_each_anchor, which selects an
 * anchor by index, hands its text to a lambda and splices the answer back; the lambda finds an
 * element, then its opening tag, then the attribute to write. Two ways of counting exist:
 * patch_drawing_anchor counts two-cell anchors alone, the shape patchers count anchors of all
 * three kinds, so their indexes are not interchangeable. Within an anchor the first matching
 * element is the one edited.
 */
#include "parts/drawing/drawing_patchers.h"

#include "parts/chart/part_patch_messages.h"
#include "types/text_quote.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace vorpane {
namespace {

// An opening literal includes the byte after the name, ">" or a space, so a longer element name is
// not taken for an anchor. select_two_cell_anchor uses the first two entries of the table by
// position, so they must stay the two spellings of the two-cell anchor.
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

// Must equal the `close` of the first two table entries, since select_two_cell_anchor pairs it
// with their `open`.
constexpr std::string_view kTwoCellClose = "</xdr:twoCellAnchor>";

// The earliest start of an element named by `open` ("<a:xfrm"): the name must be followed by
// white space, ">" or "/", so a longer name sharing the prefix ("<a:lnRef") is passed over.
std::optional<size_t> find_drawing_element(std::string_view text, std::string_view open, size_t from = 0,
                                           size_t to = kTextEnd) {
  // `to` may be kTextEnd, so it is cut to the text size first; the test `after < to` below then
  // also guards the read of text[after].
  to = std::min(to, text.size());
  // A match with the wrong byte after it does not end the search, as it does in
  // find_element_start: looking for "<a:ln", an "<a:lnRef" is skipped and the search resumes one
  // byte further on.
  while (const std::optional<size_t> found = find_literal(text, open, from, to)) {
    const size_t after = *found + open.size();
    // The "/" is tested here because ends_element_name does not accept it, and "<a:ln/>" has to
    // count as an element.
    if (ends_element_name(text, after, to) || (after < to && text[after] == '/')) return found;
    from = *found + 1;
  }
  return std::nullopt;
}

// The messages are owned strings, so one that is built for a particular attribute name lives as
// long as the struct.
struct AttributeTexts {
  std::string missing;  // empty: a missing attribute is inserted
  std::string malformed;
  std::string unterminated;
};

// The attribute's value in `tag` of `text` replaced with `value` (the quotes stay), or, when the
// tag lacks it and insertion is allowed, ` name="value"` placed before the tag's "/>" or ">".
Result<std::string> write_attribute(std::string_view text, TextSpan tag, std::string_view name,
                                    std::string_view value, const AttributeTexts& messages) {
  const std::string name_eq = std::string(name) + "=";
  const std::expected<TextSpan, AttributeFault> found = find_attribute_value(text, tag, name_eq);
  // The value goes in as it is, without escaping. Callers pass numbers, hex digits or preset
  // names, and patch_drawing_cnvpr_attribute, which takes free text, escapes it first.
  if (found) return splice(text, *found, value);
  switch (found.error()) {
    case AttributeFault::Missing: {
      if (!messages.missing.empty()) return fail(messages.missing);
      // The size test keeps the read of text[tag.end - 2] inside the tag. For "<a:ln/>" (7 bytes)
      // the insertion goes to position 5, before "/>"; for "<a:ln>" (6 bytes) it also goes to 5,
      // before ">". Both keep their form: "<a:ln w=\"9525\"/>" and "<a:ln w=\"9525\">".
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
  // Works on a copy that is replaced after each edit. As every anchor is selected anew, changes in
  // length cannot make a position stale; the descending order decides which failure is reported,
  // that of the highest failing index.
  std::string current(text);
  for (const auto& key : keys_descending(edits)) {
    const Result<TextSpan> span = select(current, key);
    if (!span) return fail(span.error());
    // This view points into `current` and ends with the assignment below. That assignment is sound
    // because splice builds its whole result from the old text before `current` is replaced.
    const std::string_view anchor = std::string_view(current).substr(span->begin, span->size());
    Result<std::string> patched = patch_anchor(anchor, edits.at(key));
    if (!patched) return fail(std::move(patched.error()));
    current = splice(current, *span, *patched);
  }
  return current;
}

// The form for shape edits: it counts anchors of all kinds through select_drawing_anchor. Pass a
// selector explicitly where another count is meant.
template <class Map, class Patch>
Result<std::string> patch_each_anchor(std::string_view text, const Map& edits, Patch&& patch_anchor) {
  return patch_each_anchor(text, edits, select_drawing_anchor, std::forward<Patch>(patch_anchor));
}

// The red, green and blue pairs of a stored AARRGGBB colour: the alpha pair is never written.
std::string rgb_of_argb(std::string_view argb) {
  // Keeps the last six characters: "FF1F77B4" gives "1F77B4". A text of six characters or fewer is
  // returned whole.
  return std::string(argb.size() > 6 ? argb.substr(argb.size() - 6) : argb);
}

// Turns "<xdr:col>" into "</xdr:col>". It needs a bare tag with its ">", because everything after
// the "<" is copied.
std::string close_tag_of(std::string_view tag) { return "</" + std::string(tag.substr(1)); }

}  // namespace

// Looks for every table entry from `cursor` on and keeps the one that starts first. The closing
// literal is returned with it, so the caller can look for the end tag that fits the kind found.
std::optional<DrawingAnchorStart> find_next_drawing_anchor(std::string_view text, size_t cursor) {
  std::optional<DrawingAnchorStart> best;
  for (const AnchorKind& kind : kAnchorKinds) {
    // find_literal wants the match wholly before `to`, so this bound lets a match start no later
    // than the best one so far. With the best at 100 and a literal of 19 bytes, `to` is 119 and
    // the latest possible start is 100. It also spares a scan of the rest of the text for each
    // kind.
    const size_t to = best ? best->begin + kind.open.size() : kTextEnd;  // only strictly earlier can win
    const std::optional<size_t> found = find_literal(text, kind.open, cursor, to);
    if (found && (!best || *found < best->begin)) best = DrawingAnchorStart{*found, kind.close};
  }
  return best;
}

// Walks the anchors from the start of the text; `index` is zero-based and the returned range
// includes both the opening and the closing tag. Every anchor on the way must be closed, so an
// unterminated one ahead of the wanted anchor fails the selection too.
Result<TextSpan> select_drawing_anchor(std::string_view text, uint64_t index) {
  size_t cursor = 0;
  for (uint64_t step = 0;; ++step) {
    const std::optional<DrawingAnchorStart> start = find_next_drawing_anchor(text, cursor);
    if (!start) return fail(msg_drawing_anchor_index_out_of_range(index));
    const std::optional<size_t> close = find_literal(text, start->close, start->begin);
    if (!close) return fail(kMsgDrawingAnchorUnterminated);
    // Going on after the closing tag keeps anything inside this anchor from being counted as an
    // anchor of its own.
    cursor = *close + start->close.size();
    if (step == index) return TextSpan{start->begin, cursor};
  }
}

// Like select_drawing_anchor, but other kinds are passed over without being counted. In a drawing
// with a one-cell anchor followed by a two-cell one, the latter has index 0 here and index 1
// there.
Result<TextSpan> select_two_cell_anchor(std::string_view text, uint64_t index) {
  size_t cursor = 0;
  for (uint64_t step = 0;; ++step) {
    const std::optional<size_t> bare = find_literal(text, kAnchorKinds[0].open, cursor);
    const std::optional<size_t> spaced = find_literal(text, kAnchorKinds[1].open, cursor);
    if (!bare && !spaced) return fail(msg_drawing_anchor_index_out_of_range(index));
    // An absent spelling becomes kTextEnd, the largest size_t, and so loses to the one found; the
    // check above ensures that at least one was.
    const size_t begin = std::min(bare.value_or(kTextEnd), spaced.value_or(kTextEnd));
    const std::optional<size_t> close = find_literal(text, kTwoCellClose, begin);
    if (!close) return fail(kMsgDrawingTwoCellAnchorUnterminated);
    cursor = *close + kTwoCellClose.size();
    if (step == index) return TextSpan{begin, cursor};
  }
}

// `tag` is a complete bare tag such as "<xdr:col>", and its first occurrence is used. The content
// replaces everything up to the closing tag and is not escaped; the callers here pass digits.
Result<std::string> replace_marker_element_text(std::string_view text, std::string_view tag,
                                                std::string_view content) {
  const std::optional<size_t> open = find_literal(text, tag);
  if (!open) return fail(msg_drawing_anchor_missing(tag));
  const size_t inner = *open + tag.size();
  const std::optional<size_t> close = find_literal(text, close_tag_of(tag), inner);
  if (!close) return fail(msg_drawing_anchor_tag_unterminated(tag));
  return splice(text, {inner, *close}, content);
}

// Replaces the column and row inside one marker, "<xdr:from>" or "<xdr:to>". Row and column are
// written as given, so they must already be zero-based. Only the marker's inner text is passed on,
// because both markers hold elements of the same names and a search over the whole anchor would
// always hit the first.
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
  // The row is replaced in the text that already has the new column. `inner` and `*close` still
  // fit, since they refer to `anchor`, which has not changed; the marker's other children, such as
  // offsets, are kept.
  content = replace_marker_element_text(*content, "<xdr:row>", std::to_string(row));
  if (!content) return content;
  return splice(anchor, {inner, *close}, *content);
}

// The edit holds one-based rows and columns while the drawing stores zero-based ones: row 3,
// column 2 is written as row 2, column 1. The subtraction is not checked here, so all four numbers
// must be at least 1.
Result<std::string> patch_drawing_anchor(std::string_view text,
                                         const FlatMap<uint64_t, DrawingAnchorEdit>& edits) {
  return patch_each_anchor(text, edits, select_two_cell_anchor,
                           [](std::string_view anchor, const DrawingAnchorEdit& edit) -> Result<std::string> {
                             Result<std::string> out =
                                 patch_anchor_marker_cell(anchor, "<xdr:from>", edit.from_row - 1, edit.from_col - 1);
                             if (!out) return out;
                             // The second marker is patched in the result of the first, and the
                             // anchor goes back into the text only when both have succeeded.
                             return patch_anchor_marker_cell(*out, "<xdr:to>", edit.to_row - 1, edit.to_col - 1);
                           });
}

// Changes only the "prst" attribute of the anchor's first preset geometry; the children of that
// element stay as they are. A message is given for a missing attribute, so it is reported and not
// inserted.
Result<std::string> patch_drawing_shape_geometry(std::string_view text,
                                                 const FlatMap<uint64_t, std::string>& presets) {
  return patch_each_anchor(text, presets,
                           [](std::string_view anchor, const std::string& preset) -> Result<std::string> {
    const std::optional<size_t> start = find_drawing_element(anchor, "<a:prstGeom");
    if (!start) return fail(kMsgDrawingPrstGeomMissing);
    const std::optional<TextSpan> tag = find_opening_tag(anchor, *start);
    if (!tag) return fail(kMsgDrawingPrstGeomUnterminated);
    return write_attribute(anchor, *tag, "prst", preset,
                           {kMsgDrawingPrstGeomMissingPrst, kMsgDrawingPrstGeomPrstMalformed,
                            kMsgDrawingPrstGeomPrstUnterminated});
  });
}

// The file stores angles in 60000ths of a degree, so 90 is written as 5400000. An empty first
// message lets write_attribute add "rot" to a transform that has none.
Result<std::string> patch_drawing_shape_rotation(std::string_view text,
                                                 const FlatMap<uint64_t, uint32_t>& degrees) {
  return patch_each_anchor(text, degrees, [](std::string_view anchor, uint32_t value) -> Result<std::string> {
    const std::optional<size_t> start = find_drawing_element(anchor, "<a:xfrm");
    if (!start) return fail(kMsgDrawingXfrmMissing);
    const std::optional<TextSpan> tag = find_opening_tag(anchor, *start);
    if (!tag) return fail(kMsgDrawingXfrmUnterminated);
    // The value is widened before the multiplication, because in 32 bits anything above 71582
    // degrees would wrap around.
    return write_attribute(anchor, *tag, "rot", std::to_string(uint64_t{value} * 60000),
                           {"", msg_drawing_transform_attribute_malformed("rot"),
                            msg_drawing_transform_attribute_unterminated("rot")});
  });
}

// The two directions are independent: one that is not set in the edit keeps whatever the tag says,
// and with neither set the anchor comes back unchanged.
Result<std::string> patch_drawing_shape_flip(std::string_view text,
                                             const FlatMap<uint64_t, DrawingShapeFlipEdit>& flips) {
  return patch_each_anchor(text, flips,
                           [](std::string_view anchor, const DrawingShapeFlipEdit& edit) -> Result<std::string> {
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
      // The range is taken anew on each pass because the first write may have made the tag longer.
      // With flipH true and flipV false, "<a:xfrm>" becomes first "<a:xfrm flipH=\"1\">" and then
      // "<a:xfrm flipH=\"1\" flipV=\"0\">".
      Result<std::string> next = write_attribute(tag, {0, tag.size()}, name, *flag ? "1" : "0",
                                                 {"", msg_drawing_transform_attribute_malformed(name),
                                                  msg_drawing_transform_attribute_unterminated(name)});
      if (!next) return next;
      tag = std::move(*next);
    }
    // `found` was measured in `anchor`, which the loop did not touch, so it still covers exactly
    // the old tag.
    return splice(anchor, *found, tag);
  });
}

// One patcher for several attributes of the shape's cNvPr element, with `attribute` naming the one
// to write. For any name other than "name" the message for a missing attribute is empty, which
// makes write_attribute insert it.
Result<std::string> patch_drawing_cnvpr_attribute(std::string_view text,
                                                  const FlatMap<uint64_t, std::string>& values,
                                                  std::string_view attribute) {
  // Only the shape's name is never added: a nameless cNvPr is a broken part, not an edit target.
  const AttributeTexts messages{attribute == "name" ? msg_drawing_cnvpr_attribute_missing(attribute) : "",
                                msg_drawing_cnvpr_attribute_malformed(attribute),
                                msg_drawing_cnvpr_attribute_unterminated(attribute)};
  return patch_each_anchor(text, values, [&](std::string_view anchor, const std::string& value) -> Result<std::string> {
    const std::optional<size_t> start = find_drawing_element(anchor, "<xdr:cNvPr");
    if (!start) return fail(kMsgDrawingCNvPrMissing);
    const std::optional<TextSpan> tag = find_opening_tag(anchor, *start);
    if (!tag) return fail(kMsgDrawingCNvPrUnterminated);
    return write_attribute(anchor, *tag, attribute, xml_escape(value), messages);
  });
}

// Sets the width on the anchor's first outline, in EMU (12700 to a point). A missing "w" is added,
// but a missing outline element is a failure: none is created.
Result<std::string> patch_drawing_shape_line_width(std::string_view text,
                                                   const FlatMap<uint64_t, uint32_t>& widths) {
  return patch_each_anchor(text, widths, [](std::string_view anchor, uint32_t emu) -> Result<std::string> {
    const std::optional<size_t> start = find_drawing_element(anchor, "<a:ln");
    if (!start) return fail(kMsgDrawingLnMissing);
    const std::optional<TextSpan> tag = find_opening_tag(anchor, *start);
    if (!tag) return fail(kMsgDrawingLnUnterminated);
    return write_attribute(anchor, *tag, "w", std::to_string(emu),
                           {"", kMsgDrawingLineWidthMalformed, kMsgDrawingLineWidthUnterminated});
  });
}

namespace {

// The range of the anchor's first line element, from its start tag to its "</a:ln>".
Result<TextSpan> line_element(std::string_view anchor) {
  const std::optional<size_t> start = find_drawing_element(anchor, "<a:ln");
  if (!start) return fail(kMsgDrawingLnMissing);
  const std::optional<size_t> close = find_literal(anchor, "</a:ln>", *start);
  if (!close) return fail(kMsgDrawingLnUnterminated);
  // The range stops where "</a:ln>" begins, as it only serves to search the children of the line.
  return TextSpan{*start, *close};
}

// What write_line_child_val needs to know about one kind of child: the element to look for and the
// messages for each way the lookup can fail.
struct InnerElementTexts {
  std::string_view open;  // such as "<a:prstDash"
  std::string_view missing;
  std::string_view unterminated;
  AttributeTexts attribute;
};

// The val of the first `open` element inside the anchor's line element: the element is searched
// inside the line only, its tag end and value up to the end of the anchor.
Result<std::string> write_line_child_val(std::string_view anchor, std::string_view value,
                                         const InnerElementTexts& texts) {
  const Result<TextSpan> line = line_element(anchor);
  if (!line) return fail(line.error());
  // The bounds keep the search to the outline: the shape's own fill usually comes earlier and may
  // hold an "<a:srgbClr" too, which must not be recoloured as the line.
  const std::optional<size_t> start = find_drawing_element(anchor, texts.open, line->begin, line->end);
  if (!start) return fail(std::string(texts.missing));
  const std::optional<TextSpan> tag = find_opening_tag(anchor, *start);
  if (!tag) return fail(std::string(texts.unterminated));
  return write_attribute(anchor, *tag, "val", value, texts.attribute);
}

}  // namespace

Result<std::string> patch_drawing_shape_line_dash(std::string_view text,
                                                  const FlatMap<uint64_t, std::string>& dashes) {
  // Built once and captured by reference; that is sound because patch_each_anchor calls the lambda
  // only before it returns.
  const InnerElementTexts texts{"<a:prstDash",
                                kMsgDrawingPrstDashMissing,
                                kMsgDrawingPrstDashUnterminated,
                                {kMsgDrawingPrstDashMissingVal, kMsgDrawingPrstDashValMalformed,
                                 kMsgDrawingPrstDashValUnterminated}};
  return patch_each_anchor(text, dashes, [&](std::string_view anchor, const std::string& dash) {
    return write_line_child_val(anchor, dash, texts);
  });
}

// Needs an outline that already has an RGB colour. A line coloured through "<a:schemeClr" has no
// "<a:srgbClr" to write to, so it gives the message for a missing element.
Result<std::string> patch_drawing_shape_line_color(std::string_view text,
                                                   const FlatMap<uint64_t, std::string>& colors) {
  const InnerElementTexts texts{"<a:srgbClr",
                                kMsgDrawingLineRgbMissing,
                                kMsgDrawingLineRgbUnterminated,
                                {kMsgDrawingLineRgbMissingVal, kMsgDrawingLineRgbValMalformed,
                                 kMsgDrawingLineRgbValUnterminated}};
  return patch_each_anchor(text, colors, [&](std::string_view anchor, const std::string& argb) {
    return write_line_child_val(anchor, rgb_of_argb(argb), texts);
  });
}

// Has its own loop because the key names both an anchor and a run in it. The anchor is selected
// again for every key, as the previous splice may have moved its end.
Result<std::string> patch_drawing_shape_text_run(std::string_view text,
                                                 const FlatMap<RunKey, std::string>& runs) {
  std::string current(text);
  for (const RunKey& key : keys_descending(runs)) {
    const auto [anchor_index, run_index] = key;
    const Result<TextSpan> anchor = select_drawing_anchor(current, anchor_index);
    if (!anchor) return fail(anchor.error());
    // Runs are counted over the whole anchor; a run tag with attributes or self-closed is not one.
    size_t after_open = anchor->begin;
    // Runs `run_index` + 1 times, so index 0 takes one search. Afterwards `after_open` stands
    // right behind the opening tag of the wanted run, where its text begins.
    for (uint64_t run = 0; run <= run_index; ++run) {
      const std::optional<size_t> open = find_literal(current, "<a:t>", after_open, anchor->end);
      if (!open) return fail(msg_drawing_text_run_index_out_of_range(run_index));
      // 5 is the length of "<a:t>".
      after_open = *open + 5;
    }
    // Bounded by the anchor, so a run that lacks its end tag is reported and does not reach into
    // the next anchor.
    const std::optional<size_t> close = find_literal(current, "</a:t>", after_open, anchor->end);
    if (!close) return fail(kMsgDrawingTextRunUnterminated);
    current = splice(current, {after_open, *close}, xml_escape(runs.at(key)));
  }
  return current;
}

// Turns each entry into a key for run 0 of the same anchor and leaves the work to
// patch_drawing_shape_text_run, so counting, escaping and failures are the same.
Result<std::string> patch_drawing_shape_first_text_run(std::string_view text,
                                                       const FlatMap<uint64_t, std::string>& texts) {
  FlatMap<RunKey, std::string> runs;
  runs.reserve(texts.size());
  for (const auto& [anchor, value] : texts) runs.emplace(RunKey{anchor, 0}, value);
  return patch_drawing_shape_text_run(text, runs);
}

// Gives the shape a solid RGB fill in one of four ways: empty properties are opened to hold it, an
// existing solid fill gets a new "val", a fill of another kind is replaced whole, and where there
// is none the new element is inserted.
Result<std::string> patch_drawing_shape_fill(std::string_view text,
                                             const FlatMap<uint64_t, std::string>& fills) {
  return patch_each_anchor(text, fills, [](std::string_view anchor, const std::string& argb) -> Result<std::string> {
    const std::optional<size_t> properties = find_drawing_element(anchor, "<xdr:spPr");
    if (!properties) return fail(kMsgDrawingSpPrMissing);
    const std::optional<TextSpan> start_tag = find_opening_tag(anchor, *properties);
    if (!start_tag) return fail(kMsgDrawingSpPrUnterminated);
    const std::string rgb = rgb_of_argb(argb);
    const std::string fill = "<a:solidFill><a:srgbClr val=\"" + rgb + "\"/></a:solidFill>";
    // Empty properties ("<xdr:spPr/>") open up to hold the fill.
    if (anchor.substr(0, start_tag->end).ends_with("/>")) {
      // Dropping the last two bytes, "/>", keeps the tag's attributes: "<xdr:spPr
      // bwMode=\"auto\"/>" becomes "<xdr:spPr bwMode=\"auto\">", then the fill, then the end tag.
      return splice(anchor, {start_tag->end - 2, start_tag->end}, ">" + fill + "</xdr:spPr>");
    }
    const std::optional<size_t> close = find_literal(anchor, "</xdr:spPr>", start_tag->end);
    if (!close) return fail(kMsgDrawingSpPrUnterminated);
    // The shape's own fill stands after its geometry and before its outline and effects; a solid
    // fill further on (of the outline, say) is not the shape's.
    size_t fill_end = *close;
    // Each search stops at the current `fill_end`, which can therefore only move forward in the
    // text's direction of the start; after the loop it marks the earliest of these elements,
    // whatever their order in the list.
    for (std::string_view later : {"<a:ln", "<a:effectLst", "<a:effectDag", "<a:scene3d", "<a:sp3d", "<a:extLst"}) {
      for (std::optional<size_t> at = find_literal(anchor, later, start_tag->end, fill_end); at;
           at = find_literal(anchor, later, *at + 1, fill_end)) {
        // A longer name is not a boundary: the "<a:lnTo" of a custom geometry path begins like
        // "<a:ln" but belongs to the geometry, so the inner loop goes on to the next match.
        if (ends_element_name(anchor, *at + later.size()) || anchor.substr(*at + later.size()).starts_with("/")) {
          fill_end = *at;
          break;
        }
      }
    }
    if (const std::optional<size_t> solid = find_drawing_element(anchor, "<a:solidFill", start_tag->end, fill_end)) {
      // Only an RGB colour can be rewritten. A solid fill that uses another colour element, such
      // as "<a:schemeClr", ends in the failure below.
      const std::optional<size_t> color = find_drawing_element(anchor, "<a:srgbClr", *solid, fill_end);
      if (!color) return fail(kMsgDrawingSolidFillRgbMissing);
      const std::optional<TextSpan> tag = find_opening_tag(anchor, *color);
      if (!tag) return fail(kMsgDrawingRgbUnterminated);
      // Only the value changes, so children of the colour element, such as a transparency, stay in
      // force.
      return write_attribute(anchor, *tag, "val", rgb,
                             {kMsgDrawingRgbMissingVal, kMsgDrawingRgbValMalformed, kMsgDrawingRgbValUnterminated});
    }
    // Another kind of fill gives way to the solid one: a shape has one fill.
    for (std::string_view other : {"noFill", "gradFill", "pattFill", "blipFill", "grpFill"}) {
      const std::string open = "<a:" + std::string(other);
      const std::optional<size_t> at = find_drawing_element(anchor, open, start_tag->end, fill_end);
      if (!at) continue;
      const std::optional<TextSpan> tag = find_opening_tag(anchor, *at, fill_end);
      if (!tag) return fail(kMsgDrawingSpPrUnterminated);
      // A self-closed fill such as "<a:noFill/>" has no end tag to look for, so its tag alone is
      // the range to replace.
      if (anchor.substr(0, tag->end).ends_with("/>")) return splice(anchor, *tag, fill);
      const std::string closing = "</a:" + std::string(other) + ">";
      const std::optional<size_t> end = find_literal(anchor, closing, tag->end, fill_end);
      if (!end) return fail(kMsgDrawingSpPrUnterminated);
      // The range runs from the start of the old fill through its end tag, so its gradient stops,
      // pattern colours or picture reference go with it.
      return splice(anchor, {*at, *end + closing.size()}, fill);
    }
    // With no fill present, `fill_end` is the start of the outline or effects, or else of
    // "</xdr:spPr>". Inserting there puts the fill after the geometry and before the outline, the
    // order the schema requires.
    return insert_text(anchor, fill_end, fill);
  });
}

}  // namespace vorpane
