// String scanners over XML text: cut elements and attributes out of a part, or insert a child, without
// building a tree and without the tokenizer.
//
// They are lenient and report no errors: a scan that finds nothing gives none or an empty list, and
// malformed markup is skipped over (well-formedness is the validator's business). Elements are found
// by local name ("sheetPr" finds "x:sheetPr" too); the closing tag looked for is always the exact
// qualified name of the start tag that matched. Nesting is not understood: a non-self-closing element
// runs from its '<' to the first following closing tag of the same qualified name.
#pragma once

#include "reader/xml/xml_tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// A start or self-closing tag found in a text.
struct TagSpan {
  size_t start = 0;       // offset of its '<'
  std::string_view name;  // qualified name as written (a view into the text)
  size_t end = 0;         // offset of its closing '>'
};

// The next start or self-closing tag at or after `from`. "<!", "</" and "<?" are skipped one '<' at a
// time, so tag-like text inside comments, CDATA sections and processing instructions is found too.
std::optional<TagSpan> xml_next_start_tag(std::string_view text, size_t from);

// The text between a found tag's qualified name and its '>' (its attributes, with any trailing '/').
std::string_view xml_tag_body(std::string_view text, const TagSpan& tag);
// Whether a found tag is self-closing: its body ends with '/' once trailing white space is removed.
bool xml_tag_is_self_closing(std::string_view text, const TagSpan& tag);

// The outer text of the first element with that local name.
std::optional<std::string> xml_find_element(std::string_view text, std::string_view local_name);

// The outer texts of the elements with that local name in document order; elements inside a match
// are not matched themselves.
std::vector<std::string> xml_find_all_elements(std::string_view text, std::string_view local_name);

// The outer texts of the elements named `child_local_name` at any depth inside the first element
// named `container_local_name` (empty when there is no such container).
std::vector<std::string> xml_child_elements(std::string_view text, std::string_view container_local_name,
                                            std::string_view child_local_name);

// The fragment with `child` inserted as the last child of its first element. A self-closing first
// element is opened up, and only that element is returned.
std::string xml_append_child(std::string_view fragment, std::string_view child);

// Lenient attribute parsing: a malformed pair ends the list and the attributes before it are
// returned. Views into `attribute_text`.
std::vector<XmlAttribute> xml_parse_attributes(std::string_view attribute_text);

// The attributes of the fragment's first start or self-closing tag (a trailing '/' left out); empty
// when there is no tag. Views into `fragment`.
std::vector<XmlAttribute> xml_first_tag_attributes(std::string_view fragment);

// The resolved value of the attribute of the fragment's first tag whose qualified or local name is
// `name` (the first such in document order).
std::optional<std::string> xml_tag_attribute(std::string_view fragment, std::string_view name);

// The "id" attribute of the fragment's first tag as an unsigned 32-bit decimal number.
std::optional<uint32_t> tag_id_attribute(std::string_view fragment);

// The resolved value of the first attribute whose qualified or local name is `name`, as a copy.
std::optional<std::string> xml_attribute_text(std::span<const XmlAttribute> attributes, std::string_view name);

// True when the first attribute whose qualified or local name is `name` holds exactly "true", "TRUE"
// or "1"; false for any other value and when there is none.
bool xml_bool_attribute(std::span<const XmlAttribute> attributes, std::string_view name);

}  // namespace vorpane
