#include "writer/line_edit_replay.h"

#include "reader/validation_ranges.h"
#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"
#include "vm/workbook_ops/record_shifts.h"
#include "workbook/grid_limits.h"
#include "writer/anchor_replay.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace vorpane {
namespace {

// The rectangles after every edit, those an edit removed left out.
std::vector<CellRect> replayed_rects(std::vector<CellRect> rects, std::span<const LineEdit> edits) {
  for (const LineEdit& edit : edits) {
    std::vector<CellRect> moved;
    moved.reserve(rects.size());
    for (const CellRect& r : rects) {
      if (std::optional<CellRect> m = shift_rect(r, line_edit_axis(edit), line_edit_shift(edit))) {
        moved.push_back(*m);
      }
    }
    rects = std::move(moved);
  }
  return rects;
}

// A cell (1-based) after every edit; none when an edit deleted it.
std::optional<CellAddress> replayed_cell(CellAddress cell, std::span<const LineEdit> edits) {
  for (const LineEdit& edit : edits) {
    const std::optional<CellAddress> moved =
        shift_cell_address(cell.row, cell.col, line_edit_axis(edit), line_edit_shift(edit));
    if (!moved) return std::nullopt;
    cell = *moved;
  }
  return cell;
}

}  // namespace

std::optional<std::string> replay_edits_on_breaks(std::string_view element, std::span<const LineEdit> edits,
                                                  bool columns) {
  const std::optional<TagSpan> root = xml_next_start_tag(element, 0);
  if (!root) return std::nullopt;
  std::string breaks;
  size_t count = 0;
  size_t manual = 0;
  size_t pos = root->end + 1;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(element, pos)) {
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != "brk") continue;
    // The id is the zero-based line before which the page breaks: the line that starts the next
    // page is id + 1, and the break moves with it.
    const std::string_view brk = element.substr(tag->start, tag->end + 1 - tag->start);
    const std::optional<uint32_t> id = tag_id_attribute(brk);
    if (!id || !xml_tag_is_self_closing(element, *tag)) continue;
    std::optional<uint32_t> line = *id + 1;
    for (const LineEdit& edit : edits) {
      if (!line) break;
      // An edit of part of the lines (cells shifted in a band) leaves the page breaks where they are.
      if (edit.columns != columns || edit.band_first > 1 || edit.band_last < (columns ? kMaxSheetRows : kMaxSheetCols)) {
        continue;
      }
      const std::optional<CellAddress> moved = shift_cell_address(columns ? 1 : *line, columns ? *line : 1,
                                                                  line_edit_axis(edit), line_edit_shift(edit));
      line = moved ? std::optional<uint32_t>(columns ? moved->col : moved->row) : std::nullopt;
    }
    if (!line) continue;
    breaks += xml_set_attribute(brk, "id", fmt::format("{}", *line - 1));
    ++count;
    if (xml_bool_attribute(xml_first_tag_attributes(brk), "man")) ++manual;
  }
  if (count == 0) return std::nullopt;
  std::string start = xml_set_attribute(element.substr(root->start, root->end + 1 - root->start), "count",
                                        fmt::format("{}", count));
  start = xml_set_attribute(start, "manualBreakCount", fmt::format("{}", manual));
  // The start tag as set, without a self-closing mark, then the breaks and the end tag.
  if (start.ends_with("/>")) start.replace(start.size() - 2, 2, ">");
  return fmt::format("{}{}</{}>", start, breaks, root->name);
}

namespace {

// One element of the text from its start tag through the first end tag of the same name after it.
struct ElementSpan {
  TagSpan tag;
  size_t end = 0;  // one past its last byte
};

// Each element with that local name, in order, with the text between them copied; `edit` gives
// the replacement of an element or none to leave it out.
template <class Edit>
std::string rewrite_elements(std::string_view text, std::string_view local_name, Edit&& edit) {
  std::string out;
  size_t copied = 0;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != local_name) continue;
    size_t end = tag->end + 1;
    if (!xml_tag_is_self_closing(text, *tag)) {
      const std::string close = fmt::format("</{}>", tag->name);
      const size_t close_at = text.find(close, end);
      if (close_at == std::string_view::npos) break;
      end = close_at + close.size();
    }
    out.append(text.substr(copied, tag->start - copied));
    if (std::optional<std::string> replaced = edit(text.substr(tag->start, end - tag->start))) out += *replaced;
    copied = pos = end;
  }
  out.append(text.substr(copied));
  return out;
}

// The number inside the first element of that local name, with its span.
struct NumberElement {
  int64_t value = 0;
  size_t begin = 0;  // of the text
  size_t end = 0;
};
std::optional<NumberElement> number_element(std::string_view text, std::string_view local_name) {
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != local_name || xml_tag_is_self_closing(text, *tag)) continue;
    const size_t close = text.find("</", pos);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view body = xml_chars::trim(text.substr(pos, close - pos));
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
    return NumberElement{value, pos, close};
  }
  return std::nullopt;
}

// The legacy anchor text with both corners moved by the column and row deltas; the text as it is when
// it is not a list of eight integers.
std::string moved_anchor(std::string_view anchor, int64_t rows, int64_t cols) {
  std::optional<std::pair<AnchorCorner, AnchorCorner>> corners = parse_legacy_anchor(anchor);
  if (!corners) return std::string(anchor);
  for (AnchorCorner* c : {&corners->first, &corners->second}) {
    c->col = std::max<int64_t>(c->col + cols, 0);
    c->row = std::max<int64_t>(c->row + rows, 0);
  }
  return legacy_anchor_text(corners->first, corners->second);
}

// How a legacy drawing's form control follows its cells, by the flags of its ClientData. Each flag
// says what the object does NOT do: x:MoveWithCells keeps it in place, x:SizeWithCells keeps its size.
// So a check box as Excel writes it by default (x:SizeWithCells alone) moves without sizing, and
// one with both flags (how notes are written, fixed by default) stays.
AnchorFollow legacy_control_follow(std::string_view shape) {
  bool fixed = false;
  bool keeps_size = false;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(shape, pos)) {
    pos = tag->end + 1;
    const std::string_view local = xml_local_name(tag->name);
    fixed = fixed || local == "MoveWithCells";
    keeps_size = keeps_size || local == "SizeWithCells";
  }
  if (fixed) return AnchorFollow::Stay;
  return keeps_size ? AnchorFollow::Move : AnchorFollow::MoveAndSize;
}

// A shape that is not a note with its x:Anchor moved as its flags say.
std::string replay_edits_on_legacy_control(std::string_view shape, std::span<const LineEdit> edits) {
  const size_t open = shape.find("Anchor>");
  if (open == std::string_view::npos) return std::string(shape);
  const size_t begin = open + 7;
  const size_t close = shape.find('<', begin);
  if (close == std::string_view::npos) return std::string(shape);
  const std::string_view anchor = shape.substr(begin, close - begin);
  std::string moved = replay_edits_on_legacy_anchor(anchor, legacy_control_follow(shape), edits);
  if (moved == anchor) return std::string(shape);
  std::string out(shape);
  out.replace(begin, close - begin, moved);
  return out;
}

}  // namespace

std::string replay_edits_on_comments(std::string_view text, std::span<const LineEdit> edits) {
  if (edits.empty()) return std::string(text);
  return rewrite_elements(text, "comment", [&](std::string_view comment) -> std::optional<std::string> {
    const std::optional<std::string> ref = xml_tag_attribute(comment, "ref");
    const std::optional<CellAddress> cell = ref ? parse_a1(*ref) : std::nullopt;
    if (!cell || cell->row == 0 || cell->col == 0) return std::string(comment);
    const std::optional<CellAddress> moved = replayed_cell(*cell, edits);
    if (!moved) return std::nullopt;
    if (*moved == *cell) return std::string(comment);
    return xml_set_attribute(comment, "ref", cell_a1_text(moved->row, moved->col));
  });
}

std::string replay_edits_on_legacy_shapes(std::string_view text, std::span<const LineEdit> edits) {
  if (edits.empty()) return std::string(text);
  return rewrite_elements(text, "shape", [&](std::string_view shape) -> std::optional<std::string> {
    const std::optional<NumberElement> row = number_element(shape, "Row");
    const std::optional<NumberElement> col = number_element(shape, "Column");
    const bool note =
        shape.find("\"Note\"") != std::string_view::npos || shape.find("'Note'") != std::string_view::npos;
    if (!note) return replay_edits_on_legacy_control(shape, edits);
    if (!row || !col || row->value < 0 || col->value < 0 ||
        row->value >= kMaxSheetRows || col->value >= kMaxSheetCols) {
      return std::string(shape);
    }
    const CellAddress cell{static_cast<uint32_t>(row->value + 1), static_cast<uint32_t>(col->value + 1)};
    const std::optional<CellAddress> moved = replayed_cell(cell, edits);
    if (!moved) return std::nullopt;
    const int64_t rows = int64_t{moved->row} - int64_t{cell.row};
    const int64_t cols = int64_t{moved->col} - int64_t{cell.col};
    if (rows == 0 && cols == 0) return std::string(shape);
    // Spliced from the end, so that the earlier spans stay where they are.
    struct Splice {
      size_t begin;
      size_t end;
      std::string text;
    };
    std::vector<Splice> splices = {{row->begin, row->end, fmt::format("{}", moved->row - 1)},
                                   {col->begin, col->end, fmt::format("{}", moved->col - 1)}};
    if (const size_t open = shape.find("Anchor>"); open != std::string_view::npos) {
      const size_t begin = open + 7;
      if (const size_t close = shape.find('<', begin); close != std::string_view::npos) {
        splices.push_back({begin, close, moved_anchor(shape.substr(begin, close - begin), rows, cols)});
      }
    }
    std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.begin > b.begin; });
    std::string out(shape);
    for (const Splice& s : splices) out.replace(s.begin, s.end - s.begin, s.text);
    return out;
  });
}

std::optional<std::string> replay_edits_on_cell_children(std::string_view element, std::string_view child,
                                                         std::span<const LineEdit> edits) {
  if (edits.empty()) return std::string(element);
  size_t kept = 0;
  std::string out = rewrite_elements(element, child, [&](std::string_view item) -> std::optional<std::string> {
    const std::optional<std::string> r = xml_tag_attribute(item, "r");
    const std::optional<CellAddress> cell = r ? parse_a1(*r) : std::nullopt;
    if (!cell || cell->row == 0 || cell->col == 0) {
      ++kept;
      return std::string(item);
    }
    const std::optional<CellAddress> moved = replayed_cell(*cell, edits);
    if (!moved) return std::nullopt;
    ++kept;
    return *moved == *cell ? std::string(item) : xml_set_attribute(item, "r", cell_a1_text(moved->row, moved->col));
  });
  if (kept == 0) return std::nullopt;
  return out;
}

std::optional<std::string> replay_edits_on_scenarios(std::string_view element, std::span<const LineEdit> edits) {
  if (edits.empty()) return std::string(element);
  // Which scenarios stay, by their place in the list, for the current and shown indexes.
  std::vector<bool> kept;
  std::string out = rewrite_elements(element, "scenario", [&](std::string_view scenario) -> std::optional<std::string> {
    // A scenario whose input cell was deleted can no longer set it: it goes whole.
    bool whole = true;
    auto move_input = [&](std::string_view input) -> std::optional<std::string> {
      const std::optional<std::string> r = xml_tag_attribute(input, "r");
      const std::optional<CellAddress> cell = r ? parse_a1(*r) : std::nullopt;
      if (!cell || cell->row == 0 || cell->col == 0) return std::string(input);
      const std::optional<CellAddress> to = replayed_cell(*cell, edits);
      if (!to) {
        whole = false;
        return std::string(input);
      }
      return *to == *cell ? std::string(input) : xml_set_attribute(input, "r", cell_a1_text(to->row, to->col));
    };
    std::string moved = rewrite_elements(scenario, "inputCells", move_input);
    kept.push_back(whole);
    if (!whole) return std::nullopt;
    return moved;
  });
  const size_t left = static_cast<size_t>(std::count(kept.begin(), kept.end(), true));
  if (left == 0) return std::nullopt;
  if (const std::optional<std::string> sqref = xml_tag_attribute(out, "sqref")) {
    const std::optional<std::string> moved = replay_edits_on_sqref(*sqref, edits);
    if (!moved) {
      out = xml_remove_attribute(out, "sqref");
    } else if (*moved != *sqref) {
      out = xml_set_attribute(out, "sqref", *moved);
    }
  }
  // The current and shown scenarios are indexes into the list: they follow the scenarios before
  // them that went, and go when their own did.
  for (const std::string_view name : {"current", "show"}) {
    const std::optional<std::string> text = xml_tag_attribute(out, name);
    uint32_t index = 0;
    if (!text) continue;
    const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), index);
    if (ec != std::errc() || ptr != text->data() + text->size() || index >= kept.size()) continue;
    if (!kept[index]) {
      out = xml_remove_attribute(out, name);
      continue;
    }
    const auto gone_before = std::count(kept.begin(), kept.begin() + index, false);
    if (gone_before != 0) out = xml_set_attribute(out, name, fmt::format("{}", index - gone_before));
  }
  return out;
}

std::optional<std::string> replay_edits_on_sqref(std::string_view sqref, std::span<const LineEdit> edits) {
  const std::vector<CellRect> rects = parse_sqref(sqref);
  if (rects.empty()) return std::nullopt;
  if (edits.empty()) return std::string(sqref);
  const std::vector<CellRect> moved = replayed_rects(rects, edits);
  if (moved.empty()) return std::nullopt;
  if (moved == rects) return std::string(sqref);
  return sqref_text(moved);
}

std::optional<std::string> replay_edits_on_hyperlink(std::string_view element, std::span<const LineEdit> edits) {
  if (edits.empty()) return std::string(element);
  const std::optional<std::string> ref = xml_tag_attribute(element, "ref");
  if (!ref) return std::string(element);
  const std::optional<std::string> moved = replay_edits_on_sqref(*ref, edits);
  if (!moved) return std::nullopt;
  return *moved == *ref ? std::string(element) : xml_set_attribute(element, "ref", *moved);
}

std::optional<std::string> replay_edits_on_sort_state(std::string_view element, std::span<const LineEdit> edits) {
  if (edits.empty()) return std::string(element);
  const std::optional<std::string> ref = xml_tag_attribute(element, "ref");
  if (!ref) return std::string(element);
  const std::optional<std::string> moved = replay_edits_on_sqref(*ref, edits);
  if (!moved) return std::nullopt;
  std::string out = *moved == *ref ? std::string(element) : xml_set_attribute(element, "ref", *moved);
  // Each condition's key range in order, from where the previous one ended.
  size_t from = 0;
  size_t kept = 0;
  for (const std::string& condition : xml_child_elements(element, "sortState", "sortCondition")) {
    const size_t at = out.find(condition, from);
    if (at == std::string::npos) continue;
    std::optional<std::string> replaced = condition;
    if (const std::optional<std::string> key = xml_tag_attribute(condition, "ref")) {
      const std::optional<std::string> key_moved = replay_edits_on_sqref(*key, edits);
      replaced = key_moved ? std::optional(xml_set_attribute(condition, "ref", *key_moved)) : std::nullopt;
    }
    const std::string with = replaced.value_or("");
    out.replace(at, condition.size(), with);
    from = at + with.size();
    kept += replaced ? 1 : 0;
  }
  // A sort whose every key column was deleted sorts by nothing.
  if (kept == 0 && out.find("sortCondition") == std::string::npos) return std::nullopt;
  return out;
}

}  // namespace vorpane
