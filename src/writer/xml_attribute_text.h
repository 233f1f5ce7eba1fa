// One attribute of a written element: ` name="value"` with the value escaped as attribute text (line
// ends and tabs as references, so a reader does not turn them into blanks).
#pragma once

#include "reader/xml/xml_part_text.h"

#include <string>
#include <string_view>

namespace vorpane {

inline void append_xml_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_xml_text(out, value, XmlTextKind::Attribute);
  out += '"';
}

}  // namespace vorpane
