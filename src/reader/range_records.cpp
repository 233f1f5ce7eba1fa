/*
 * Finds the range records of a worksheet's XML in one pass, then cuts each one out and reads its
 * ranges and formulas. The scan follows tokenizer events with a stack of open elements: opening an
 * element may add a list entry whose end is 0, and closing it fills that end in. Layout offsets
 * count bytes of the scanned text and mean nothing against another text. The sqref and formula
 * helpers instead take one record's own text and return offsets relative to it, which is how the
 * parser combines the two.
 */
#include "reader/range_records.h"

#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_unescape.h"
#include "types/ascii.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

namespace vorpane {
namespace {

// The extension uris whose rules the records follow: the newer conditional formats, the newer data
// validations (a list whose source is on another sheet), and sparkline groups.
constexpr std::array<std::string_view, 3> kFollowedExtensionUris = {
    "{78C0D931-6437-407d-A8EE-F0AAD7539E65}",
    "{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}",
    "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}",
};

// Compares the raw attribute value without regard to ASCII case, so a uri written with lower-case
// hex digits still matches. An ext without a uri is not followed.
bool is_followed_extension(std::span<const XmlAttribute> attributes) {
  const XmlAttribute* uri = xml_find_attribute(attributes, "uri");
  if (uri == nullptr) return false;
  const std::string_view value = uri->raw_value;
  return std::any_of(kFollowedExtensionUris.begin(), kFollowedExtensionUris.end(),
                     [&](std::string_view known) { return ascii_iequals(known, value); });
}

// The record kind of an element by its local name inside a followed extension.
std::optional<RangeRecordKind> extension_record_kind(std::string_view local) {
  static constexpr std::pair<std::string_view, RangeRecordKind> kKinds[] = {
      {"conditionalFormatting", RangeRecordKind::ExtConditionalFormat},
      {"dataValidation", RangeRecordKind::ExtDataValidation},
      {"sparkline", RangeRecordKind::Sparkline},
  };
  for (const auto& [name, kind] : kKinds) {
    if (name == local) return kind;
  }
  return std::nullopt;
}

enum class RecordContainer : uint8_t { None, ProtectedRanges, IgnoredErrors, Extensions };

// What an open element started, finished when it closes.
struct OpenElement {
  size_t begin = 0;
  RecordContainer container = RecordContainer::None;  // a root child that holds records
  // These three index the layout's lists, with -1 for none. They are indices, not pointers,
  // because the lists can reallocate while the element is still open.
  int32_t slot = -1;
  int32_t extension = -1;
  int32_t group = -1;
};

// The content of the first element named `local` in the element text: [after its start tag, its end
// tag).
std::optional<TextSpan> first_element_content(std::string_view text, std::string_view local) {
  // Matches on the local name but looks for the end tag with the prefix as written. For
  // "<xm:sqref>A1</xm:sqref>" the start tag takes 10 bytes, so the result is [10, 12). A
  // self-closing element gives an empty span, and a missing end tag gives none.
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(text, pos)) {
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != local) continue;
    if (xml_tag_is_self_closing(text, *tag)) return TextSpan{pos, pos};
    const size_t close_at = text.find(fmt::format("</{}>", tag->name), pos);
    if (close_at == std::string_view::npos) return std::nullopt;
    return TextSpan{pos, close_at};
  }
  return std::nullopt;
}

}  // namespace

// These are plain substring searches, so a hit inside cell text or a comment costs a needless scan
// but adds no record.
bool may_hold_range_records(std::string_view text) {
  return text.find("extLst") != std::string_view::npos || text.find("protectedRange") != std::string_view::npos ||
         text.find("ignoredError") != std::string_view::npos;
}

RangeRecordLayout range_record_layout(std::string_view text) {
  RangeRecordLayout layout;
  XmlPullReader reader(text);
  // Offset just past the last event read. It holds only while the reader's remaining text is a
  // suffix of `text`, which the sheetData jump below preserves.
  const auto consumed = [&] { return text.size() - reader.remaining.size(); };
  std::vector<OpenElement> open;
  RecordContainer container = RecordContainer::None;
  int32_t extension = -1;
  bool followed = false;
  int32_t group = -1;

  // Opens the element whose start or empty tag was just read; returns what its close finishes.
  const auto on_open = [&](const XmlEvent& event, size_t begin) {
    OpenElement element{begin};
    const std::string_view local = xml_local_name(event.name);
    // The element is not on the stack yet, so this counts its ancestors: 0 for the root, 1 for a
    // child of the root, 2 for a child of a container.
    const size_t depth = open.size();
    if (depth == 1) {
      std::optional<TextSpan>* span = nullptr;
      RecordContainer kind = RecordContainer::None;
      if (local == "protectedRanges") span = &layout.protected_ranges, kind = RecordContainer::ProtectedRanges;
      if (local == "ignoredErrors") span = &layout.ignored_errors, kind = RecordContainer::IgnoredErrors;
      if (local == "extLst") span = &layout.ext_lst, kind = RecordContainer::Extensions;
      // Only the first of each name is carried.
      if (span != nullptr && !span->has_value()) {
        // A repeated container never gets here, so `container` stays None while it is open and
        // nothing inside it becomes a slot.
        container = kind;
        element.container = kind;
      }
      return element;
    }
    if (depth == 2 && container == RecordContainer::Extensions && local == "ext") {
      followed = is_followed_extension(event.attributes);
      extension = static_cast<int32_t>(layout.extensions.size());
      // Extensions that are not followed are listed too, but their contents add no slots, groups
      // or count.
      layout.extensions.push_back(ExtensionSpan{{begin, 0}, followed, std::nullopt});
      element.extension = extension;
      return element;
    }
    std::optional<RangeRecordKind> kind;
    if (depth == 2 && container == RecordContainer::ProtectedRanges && local == "protectedRange") {
      kind = RangeRecordKind::ProtectedRange;
    } else if (depth == 2 && container == RecordContainer::IgnoredErrors && local == "ignoredError") {
      kind = RangeRecordKind::IgnoredError;
    } else if (depth > 2 && container == RecordContainer::Extensions && followed && extension >= 0) {
      // Only a direct child of the group counts. The f of a sparkline has the sparkline as its
      // parent, whose group is -1, and is later read as that record's formula.
      if (local == "f" && open.back().group >= 0) {
        // A sparkline group's date axis range, which no record holds: the whole extension is one
        // the save cannot follow. The axis comes before the group's sparklines, so only those of
        // the extension's earlier groups were taken.
        followed = false;
        // Slots are appended in document order, so this extension's are all at the tail and
        // popping stops at the first that belongs elsewhere. With `followed` now false, the rest
        // of the extension adds none.
        layout.extensions[static_cast<size_t>(extension)].followed = false;
        while (!layout.slots.empty() && layout.slots.back().extension == extension) layout.slots.pop_back();
      } else if (local == "sparklineGroup") {
        group = static_cast<int32_t>(layout.sparkline_groups.size());
        layout.sparkline_groups.push_back(TextSpan{begin, 0});
        element.group = group;
      } else if (local == "dataValidations") {
        if (const XmlAttribute* count = xml_find_attribute(event.attributes, "count")) {
          // The pointer difference works because the raw value is a view into `text`. The span
          // covers the value without its quotes.
          const size_t at = static_cast<size_t>(count->raw_value.data() - text.data());
          layout.extensions[static_cast<size_t>(extension)].count = TextSpan{at, at + count->raw_value.size()};
        }
      } else {
        kind = extension_record_kind(local);
      }
    }
    if (kind) {
      // The end stays 0 until on_close sets it, and that 0 is how the final erase recognises a
      // record that never closed.
      element.slot = static_cast<int32_t>(layout.slots.size());
      layout.slots.push_back(RangeRecordSlot{*kind, {begin, 0}, *kind == RangeRecordKind::ProtectedRange ||
                                                                     *kind == RangeRecordKind::IgnoredError
                                                                 ? -1
                                                                 : extension,
                                             *kind == RangeRecordKind::Sparkline ? group : -1});
    }
    return element;
  };
  // Undoes the state on_open set, so that elements after a closed group, extension or container
  // are not taken as lying inside it.
  const auto on_close = [&](const OpenElement& element, size_t end) {
    if (element.slot >= 0) layout.slots[static_cast<size_t>(element.slot)].element.end = end;
    if (element.group >= 0) {
      layout.sparkline_groups[static_cast<size_t>(element.group)].end = end;
      group = -1;
    }
    if (element.extension >= 0) {
      layout.extensions[static_cast<size_t>(element.extension)].element.end = end;
      extension = -1;
      followed = false;
    }
    // The container's span is written only here. One that never closes leaves its span empty,
    // though records already closed inside it keep their slots.
    if (element.container != RecordContainer::None) {
      const TextSpan span{element.begin, end};
      switch (element.container) {
        case RecordContainer::ProtectedRanges: layout.protected_ranges = span; break;
        case RecordContainer::IgnoredErrors: layout.ignored_errors = span; break;
        case RecordContainer::Extensions: layout.ext_lst = span; break;
        case RecordContainer::None: break;
      }
      container = RecordContainer::None;
    }
  };

  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::Text) continue;
    if (event->kind == XmlEventKind::End) {
      if (open.empty()) break;
      on_close(open.back(), consumed());
      open.pop_back();
      if (open.empty()) break;  // the root's end tag
      continue;
    }
    // The name directly follows '<', so one byte back is the start of the element.
    const size_t begin = static_cast<size_t>(event->name.data() - text.data()) - 1;
    OpenElement element = on_open(*event, begin);
    // An empty element gets no End event, so it is closed at once and never pushed.
    if (event->kind == XmlEventKind::Empty) {
      if (!open.empty()) on_close(element, consumed());
      continue;
    }
    // The cells are never scanned: the sheet's records all follow them.
    if (open.size() == 1 && xml_local_name(event->name) == "sheetData") {
      // Searching backwards finds the end tag without reading the rows. The reader resumes at that
      // tag, not past it, because its End event must pop the sheetData pushed below. Without an
      // end tag after the start tag, the scan stops.
      const size_t close_at = text.rfind(fmt::format("</{}>", event->name));
      if (close_at == std::string_view::npos || close_at < consumed()) break;
      reader.remaining = text.substr(close_at);
    }
    open.push_back(element);
  }
  // A record whose end tag never came (malformed markup after it) is not one.
  std::erase_if(layout.slots, [](const RangeRecordSlot& slot) { return slot.element.end == 0; });
  return layout;
}

// Offsets are relative to `element_text`: "<xm:f>B2</xm:f>" on its own gives [6, 8). Self-closing
// f elements are skipped, and an f with no end tag ends the search but keeps the slots already
// found.
std::vector<FormulaSlot> range_record_formula_slots(std::string_view element_text) {
  std::vector<FormulaSlot> slots;
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = xml_next_start_tag(element_text, pos)) {
    pos = tag->end + 1;
    if (xml_local_name(tag->name) != "f" || xml_tag_is_self_closing(element_text, *tag)) continue;
    const size_t close_at = element_text.find(fmt::format("</{}>", tag->name), pos);
    if (close_at == std::string_view::npos) break;
    slots.push_back({pos, close_at, false});
    pos = close_at;
  }
  return slots;
}

// Protected ranges and ignored errors keep their ranges in an attribute of the record's own tag,
// the other kinds in a child element, so the kind decides where to look.
std::optional<TextSpan> range_record_sqref_slot(RangeRecordKind kind, std::string_view element_text) {
  if (kind == RangeRecordKind::ProtectedRange || kind == RangeRecordKind::IgnoredError) {
    const std::optional<TagSpan> root = xml_next_start_tag(element_text, 0);
    if (!root) return std::nullopt;
    const std::vector<XmlAttribute> attributes =
        xml_first_tag_attributes(element_text.substr(root->start, root->end + 1 - root->start));
    const XmlAttribute* sqref = xml_find_attribute(attributes, "sqref");
    if (sqref == nullptr) return std::nullopt;
    // The tag passed above is a view into the same bytes, not a copy, so this difference is an
    // offset into `element_text`.
    const size_t at = static_cast<size_t>(sqref->raw_value.data() - element_text.data());
    return TextSpan{at, at + sqref->raw_value.size()};
  }
  return first_element_content(element_text, "sqref");
}

std::vector<SheetRangeRecord> parse_range_records(std::string_view worksheet_text) {
  std::vector<SheetRangeRecord> records;
  if (!may_hold_range_records(worksheet_text)) return records;
  const RangeRecordLayout layout = range_record_layout(worksheet_text);
  records.reserve(layout.slots.size());
  for (size_t i = 0; i < layout.slots.size(); ++i) {
    const RangeRecordSlot& slot = layout.slots[i];
    SheetRangeRecord record;
    record.kind = slot.kind;
    // Numbered after the layout has dropped unclosed records, so the index matches the slot's
    // place in the returned list.
    record.source_index = static_cast<uint32_t>(i);
    // The record owns this copy, and the spans found below index into it, not into the worksheet
    // text. A record without an sqref is still kept.
    record.xml = std::string(worksheet_text.substr(slot.element.begin, slot.element.end - slot.element.begin));
    if (const std::optional<TextSpan> sqref = range_record_sqref_slot(slot.kind, record.xml)) {
      record.sqref = parse_sqref(xml_unescape(std::string_view(record.xml).substr(sqref->begin, sqref->end - sqref->begin)).view());
    }
    for (const FormulaSlot& f : range_record_formula_slots(record.xml)) {
      record.formulas.push_back(xml_unescape(std::string_view(record.xml).substr(f.begin, f.end - f.begin)).str());
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace vorpane
