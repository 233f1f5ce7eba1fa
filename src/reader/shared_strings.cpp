#include "reader/shared_strings.h"

#include "reader/ooxml_escapes.h"
#include "reader/part_numbers.h"
#include "reader/run_markup.h"
#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_tokenizer.h"
#include "types/unicode.h"
#include "types/work_meter.h"

#include <fmt/format.h>

#include <optional>
#include <string>

namespace vorpane {

namespace {

// A tag whose name or an attribute name has a prefix (xml:space aside), which a part declaring
// other prefixes would leave unbound.
bool written_with_prefix(const XmlEvent& event) {
  if (event.name.find(':') != std::string_view::npos) return true;
  for (const XmlAttribute& a : event.attributes) {
    if (a.name.find(':') != std::string_view::npos && !a.name.starts_with("xml:")) return true;
  }
  return false;
}

}  // namespace

SharedStringTable parse_shared_strings(std::string_view part_text) {
  SharedStringTable table;
  std::string current;
  size_t run_start = 0;  // where the text of the open t element begins in `current`
  bool in_item = false;
  bool in_text = false;
  // Inside a phonetic run (rPh): the reading hint of East-Asian text, which is not part of the entry.
  bool in_phonetic = false;
  // The item has formatted runs (their markup is carried into a part whose elements have no
  // prefix: taken off when they have one); where its content begins in the part.
  bool rich = false;
  bool prefixed = false;
  size_t item_begin = 0;
  XmlPullReader reader(part_text);
  size_t charged_to = reader.remaining.size();
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    // Charged by the bytes read: a stopped reader (a stream closed or cancelled) ends the parse.
    if (work_must_stop(charged_to - reader.remaining.size())) break;
    charged_to = reader.remaining.size();
    switch (event->kind) {
      case XmlEventKind::Start: {
        const std::string_view name = xml_local_name(event->name);
        if (in_item && written_with_prefix(*event)) prefixed = true;
        if (name == "si") {
          current.clear();
          in_item = true;
          in_phonetic = false;
          rich = false;
          prefixed = false;
          item_begin = part_text.size() - reader.remaining.size();
        } else if (name == "r") {
          rich = in_item;
        } else if (name == "t") {
          in_text = !in_phonetic;
          run_start = current.size();
        } else if (name == "rPh") {
          in_phonetic = true;
        }
        break;
      }
      case XmlEventKind::Empty:
        if (xml_local_name(event->name) == "si") {
          table.push_back("");
          in_item = false;
        } else if (in_item && written_with_prefix(*event)) {
          prefixed = true;
        }
        break;
      case XmlEventKind::End: {
        const std::string_view name = xml_local_name(event->name);
        if (name == "si") {
          if (rich) {
            // The end tag's name is a view into the part: its "</" lies just before it.
            const size_t item_end = static_cast<size_t>(event->name.data() - part_text.data()) - 2;
            const std::string_view markup = part_text.substr(item_begin, item_end - item_begin);
            std::optional<std::string> carried =
                prefixed ? run_markup_without_prefix(markup, event->name) : std::optional(std::string(markup));
            if (carried) {
              table.set_rich(table.size(), std::make_shared<const RichText>(RichText{current, std::move(*carried)}));
            }
          }
          table.push_back(current);
          in_item = false;
          rich = false;
        } else if (name == "t") {
          // Each run is escaped on its own, so an escape never spans two runs.
          if (in_text) decode_ooxml_escapes(current, run_start);
          in_text = false;
        } else if (name == "rPh") {
          in_phonetic = false;
        }
        break;
      }
      case XmlEventKind::Text:
        if (in_item && in_text) current.append(event->text().view());
        break;
    }
  }
  return table;
}

Result<void> check_shared_strings_size(const SharedStringTable& table) {
  if (table.size() > kMaxSharedStrings) {
    return fail(fmt::format("shared strings table is too large ({}; maximum is {})", table.size(), kMaxSharedStrings));
  }
  uint64_t bytes = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    bytes += table.at(i).size();
    if (!within_cell_text_limit(table.at(i))) return fail(kMsgLoadedCellTextTooLong);
  }
  if (bytes > kMaxSharedStringBytes) {
    return fail(fmt::format("shared strings table is too large ({} bytes; maximum is {} bytes)", bytes,
                            kMaxSharedStringBytes));
  }
  return {};
}

namespace {

// Whether some attribute of the text may have the value "s": written so, between quotes of either
// kind, or through a reference. Without one no cell is a shared-string cell.
bool may_hold_shared_type(std::string_view text) {
  if (text.find('&') != std::string_view::npos) return true;
  for (size_t i = text.find('s', 1); i != std::string_view::npos && i + 1 < text.size(); i = text.find('s', i + 1)) {
    const char before = text[i - 1];
    if ((before == '"' || before == '\'') && text[i + 1] == before) return true;
  }
  return false;
}

}  // namespace

Result<void> check_shared_string_indexes(std::string_view row_text, size_t table_size) {
  if (!may_hold_shared_type(row_text)) return {};
  bool shared_cell = false;  // inside (or after a self-closing) c whose t is "s"
  bool in_value = false;
  std::string buffer;
  auto check_index = [&](std::string_view text) -> Result<void> {
    const std::optional<uint64_t> index = parse_part_unsigned<uint64_t>(xml_chars::trim(text));
    if (!index || *index >= table_size) return fail(kMsgSharedStringIndexInvalid);
    return {};
  };
  auto is_shared = [](std::span<const XmlAttribute> attributes) {
    const XmlAttribute* type = xml_find_attribute(attributes, "t");
    return type != nullptr && type->value().view() == "s";
  };
  XmlPullReader reader(row_text);
  for (;;) {
    // Most cells are "<c ..><v>..</v></c>" or "<c ../>": taken in one step, as their events would be.
    const std::string_view rest = reader.remaining;
    if (!in_value && rest.size() > 2 && rest[0] == '<' && rest[1] == 'c' &&
        (rest[2] == ' ' || rest[2] == '>' || rest[2] == '/')) {
      XmlLeafElement leaf;
      if (xml_peek_leaf_element(reader, leaf) && xml_local_name(leaf.name) == "c" &&
          (leaf.self_closing || xml_local_name(leaf.child_name) == "v")) {
        reader.remaining.remove_prefix(leaf.length);
        shared_cell = is_shared(leaf.attributes);
        if (leaf.self_closing) continue;
        if (shared_cell) {
          if (auto checked = check_index(xml_unescape(leaf.child_text).view()); !checked) return checked;
        }
        shared_cell = false;
        continue;
      }
    }
    const std::optional<XmlEvent> event = xml_next_event(reader);
    if (!event) break;
    const bool is_tag = event->kind != XmlEventKind::Text;
    const std::string_view name = is_tag ? xml_local_name(event->name) : std::string_view();
    switch (event->kind) {
      case XmlEventKind::Start:
      case XmlEventKind::Empty:
        if (name == "c") {
          shared_cell = is_shared(event->attributes);
        } else if (name == "v") {
          if (event->kind == XmlEventKind::Empty) {
            if (shared_cell) return fail(kMsgSharedStringIndexInvalid);
          } else {
            buffer.clear();
            in_value = true;
          }
        }
        break;
      case XmlEventKind::End:
        if (name == "c") {
          shared_cell = false;
        } else if (name == "v") {
          if (in_value && shared_cell) {
            if (auto checked = check_index(buffer); !checked) return checked;
          }
          in_value = false;
        }
        break;
      case XmlEventKind::Text:
        if (in_value) buffer.append(event->text().view());
        break;
    }
  }
  return {};
}

}  // namespace vorpane
