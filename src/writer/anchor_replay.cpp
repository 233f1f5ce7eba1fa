#include "writer/anchor_replay.h"

#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_scan.h"
#include "workbook/grid_limits.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace vorpane {
namespace {

// Only edits of whole lines move drawings: cells shifted in a band leave the objects over them.
bool edit_moves_whole_lines(const LineEdit& edit) {
  return edit.band_first <= 1 && edit.band_last >= (edit.columns ? kMaxSheetRows : kMaxSheetCols);
}

// A corner's line and offset on the edit's axis.
struct CornerAxis {
  int64_t* line;
  int64_t* offset;
};
CornerAxis corner_axis(AnchorCorner& corner, bool columns) {
  return columns ? CornerAxis{&corner.col, &corner.col_offset} : CornerAxis{&corner.row, &corner.row_offset};
}

// The corner's line through one edit of its axis. A far corner at offset 0 lies on the boundary
// after the line before it, so lines inserted right below the object do not grow it. A corner inside
// deleted lines goes to the deletion line, at its start.
void move_corner_line(CornerAxis c, const LineEdit& edit, bool far_corner) {
  const int64_t first = int64_t{edit.start} - 1;
  const int64_t count = edit.count;
  const int64_t last_line = int64_t{edit.columns ? kMaxSheetCols : kMaxSheetRows} - 1;
  if (!edit.deletion) {
    const bool moves = far_corner && *c.offset == 0 ? *c.line > first : *c.line >= first;
    if (moves) *c.line = std::min(*c.line + count, last_line);
    return;
  }
  if (*c.line < first) return;
  if (*c.line >= first + count) {
    *c.line -= count;
    return;
  }
  *c.line = first;
  *c.offset = 0;
}

bool corner_before(CornerAxis a, CornerAxis b) {
  return *a.line < *b.line || (*a.line == *b.line && *a.offset < *b.offset);
}

}  // namespace

void replay_edits_on_anchor_corners(AnchorCorner& from, AnchorCorner* to, AnchorFollow follow,
                                    std::span<const LineEdit> edits) {
  if (follow == AnchorFollow::Stay) return;
  for (const LineEdit& edit : edits) {
    if (!edit_moves_whole_lines(edit)) continue;
    const CornerAxis top = corner_axis(from, edit.columns);
    const int64_t before = *top.line;
    move_corner_line(top, edit, false);
    if (to == nullptr) continue;
    const CornerAxis bottom = corner_axis(*to, edit.columns);
    if (follow == AnchorFollow::MoveAndSize) {
      move_corner_line(bottom, edit, true);
    } else {
      const int64_t last_line = int64_t{edit.columns ? kMaxSheetCols : kMaxSheetRows} - 1;
      *bottom.line = std::min(*bottom.line + (*top.line - before), last_line);
    }
    // Never a far corner before the near one: the object keeps at least no size.
    if (corner_before(bottom, top)) {
      *bottom.line = *top.line;
      *bottom.offset = *top.offset;
    }
  }
}

namespace {

// The span of an integer held as an element's text.
struct NumberSpan {
  int64_t value = 0;
  size_t begin = 0;
  size_t end = 0;
};

// The first element of that local name in text[begin, end) with an integer as its text.
std::optional<NumberSpan> number_in(std::string_view text, size_t begin, size_t end, std::string_view local_name) {
  size_t pos = begin;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    if (tag->start >= end) return std::nullopt;
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != local_name || xml_tag_is_self_closing(text, *tag)) continue;
    const size_t close = text.find("</", pos);
    if (close == std::string_view::npos || close > end) return std::nullopt;
    const std::string_view raw = text.substr(pos, close - pos);
    const std::string_view body = xml_chars::trim(raw);
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
    const size_t at = pos + static_cast<size_t>(body.data() - raw.data());
    return NumberSpan{value, at, at + body.size()};
  }
  return std::nullopt;
}

// The element of that local name in text[begin, end): from its start tag to one past its end tag.
std::optional<std::pair<size_t, size_t>> element_in(std::string_view text, size_t begin, size_t end,
                                                    std::string_view local_name) {
  size_t pos = begin;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    if (tag->start >= end) return std::nullopt;
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != local_name) continue;
    if (xml_tag_is_self_closing(text, *tag)) return std::nullopt;
    const std::string close = fmt::format("</{}>", tag->name);
    const size_t close_at = text.find(close, pos);
    if (close_at == std::string_view::npos || close_at + close.size() > end) return std::nullopt;
    return std::pair{tag->start, close_at + close.size()};
  }
  return std::nullopt;
}

// A marker's four numbers, in the order of AnchorCorner's fields.
struct Marker {
  std::array<NumberSpan, 4> numbers;
  AnchorCorner corner() const { return {numbers[0].value, numbers[1].value, numbers[2].value, numbers[3].value}; }
};
std::optional<Marker> marker_in(std::string_view text, std::pair<size_t, size_t> span) {
  Marker m;
  const std::string_view names[] = {"col", "colOff", "row", "rowOff"};
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<NumberSpan> n = number_in(text, span.first, span.second, names[i]);
    if (!n) return std::nullopt;
    m.numbers[i] = *n;
  }
  return m;
}

struct Splice {
  size_t begin;
  size_t end;
  std::string text;
};

void splice_marker(const Marker& marker, const AnchorCorner& moved, std::vector<Splice>& splices) {
  const int64_t values[] = {moved.col, moved.col_offset, moved.row, moved.row_offset};
  for (size_t i = 0; i < 4; ++i) {
    if (values[i] != marker.numbers[i].value) {
      splices.push_back({marker.numbers[i].begin, marker.numbers[i].end, fmt::format("{}", values[i])});
    }
  }
}

// How a two-cell anchor's editAs value follows its cells; twoCell when absent or unknown.
AnchorFollow two_cell_follow(std::string_view anchor_tag) {
  const std::optional<std::string> edit_as = xml_tag_attribute(anchor_tag, "editAs");
  if (edit_as == "oneCell") return AnchorFollow::Move;
  if (edit_as == "absolute") return AnchorFollow::Stay;
  return AnchorFollow::MoveAndSize;
}

// How one anchoring element follows its cells: none when the element is no anchor; `two_corners`
// when it holds a to marker after its from marker.
struct AnchorKind {
  AnchorFollow follow;
  bool two_corners;
};

// Each non-empty element the classifier takes for an anchor (given its local name and start tag)
// with its from and to markers moved by the edits. Unchanged text when nothing moves.
template <class Classify>
std::string replay_edits_on_anchors(std::string_view text, std::span<const LineEdit> edits, Classify&& classify) {
  if (edits.empty()) return std::string(text);
  std::vector<Splice> splices;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    pos = tag->end + 1;
    const std::optional<AnchorKind> kind =
        classify(xml_local_name(tag->name), text.substr(tag->start, tag->end + 1 - tag->start));
    if (!kind || xml_tag_is_self_closing(text, *tag)) continue;
    const std::string close = fmt::format("</{}>", tag->name);
    const size_t end = text.find(close, pos);
    if (end == std::string_view::npos) break;
    pos = end + close.size();
    const std::optional<std::pair<size_t, size_t>> from_span = element_in(text, tag->end + 1, end, "from");
    const std::optional<Marker> from = from_span ? marker_in(text, *from_span) : std::nullopt;
    if (!from) continue;
    std::optional<Marker> to;
    if (kind->two_corners) {
      const std::optional<std::pair<size_t, size_t>> to_span = element_in(text, from_span->second, end, "to");
      to = to_span ? marker_in(text, *to_span) : std::nullopt;
      if (!to) continue;
    }
    AnchorCorner from_corner = from->corner();
    AnchorCorner to_corner = to ? to->corner() : AnchorCorner{};
    replay_edits_on_anchor_corners(from_corner, to ? &to_corner : nullptr, kind->follow, edits);
    splice_marker(*from, from_corner, splices);
    if (to) splice_marker(*to, to_corner, splices);
  }
  if (splices.empty()) return std::string(text);
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size() + splices.size() * 4);
  size_t copied = 0;
  for (const Splice& s : splices) {
    out.append(text.substr(copied, s.begin - copied));
    out += s.text;
    copied = s.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string replay_edits_on_drawing_anchors(std::string_view text, std::span<const LineEdit> edits) {
  auto kind = [](std::string_view local, std::string_view tag) -> std::optional<AnchorKind> {
    if (local == "twoCellAnchor") return AnchorKind{two_cell_follow(tag), true};
    if (local == "oneCellAnchor") return AnchorKind{AnchorFollow::Move, false};
    return std::nullopt;
  };
  return replay_edits_on_anchors(text, edits, kind);
}

std::string replay_edits_on_object_anchors(std::string_view text, std::span<const LineEdit> edits) {
  auto kind = [](std::string_view local, std::string_view tag) -> std::optional<AnchorKind> {
    if (local != "anchor") return std::nullopt;
    const std::vector<XmlAttribute> attributes = xml_first_tag_attributes(tag);
    // Both default to false: an object anchored without them stays where it is. Sizing with the
    // cells moves each corner with its own line, so it implies moving.
    if (xml_bool_attribute(attributes, "sizeWithCells")) return AnchorKind{AnchorFollow::MoveAndSize, true};
    if (xml_bool_attribute(attributes, "moveWithCells")) return AnchorKind{AnchorFollow::Move, true};
    return AnchorKind{AnchorFollow::Stay, true};
  };
  return replay_edits_on_anchors(text, edits, kind);
}

std::optional<std::pair<AnchorCorner, AnchorCorner>> parse_legacy_anchor(std::string_view anchor) {
  std::array<int64_t, 8> numbers{};
  size_t count = 0;
  size_t pos = 0;
  while (pos <= anchor.size()) {
    size_t comma = anchor.find(',', pos);
    if (comma == std::string_view::npos) comma = anchor.size();
    const std::string_view piece = xml_chars::trim(anchor.substr(pos, comma - pos));
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || ptr != piece.data() + piece.size() || count == numbers.size()) return std::nullopt;
    numbers[count++] = value;
    pos = comma + 1;
  }
  if (count != numbers.size()) return std::nullopt;
  return std::pair{AnchorCorner{numbers[0], numbers[1], numbers[2], numbers[3]},
                   AnchorCorner{numbers[4], numbers[5], numbers[6], numbers[7]}};
}

std::string legacy_anchor_text(const AnchorCorner& from, const AnchorCorner& to) {
  return fmt::format("{}, {}, {}, {}, {}, {}, {}, {}", from.col, from.col_offset, from.row, from.row_offset, to.col,
                     to.col_offset, to.row, to.row_offset);
}

std::string replay_edits_on_legacy_anchor(std::string_view anchor, AnchorFollow follow,
                                          std::span<const LineEdit> edits) {
  std::optional<std::pair<AnchorCorner, AnchorCorner>> corners = parse_legacy_anchor(anchor);
  if (!corners) return std::string(anchor);
  const std::pair<AnchorCorner, AnchorCorner> before = *corners;
  replay_edits_on_anchor_corners(corners->first, &corners->second, follow, edits);
  if (*corners == before) return std::string(anchor);
  return legacy_anchor_text(corners->first, corners->second);
}

}  // namespace vorpane
