/*
 * Reads a part only as far as its first start or empty tag to learn whether that tag binds the
 * prefix "a", and builds the binding text for inserted elements when it does not.
 */
#include "parts/drawingml_prefix.h"

#include "reader/xml/xml_tokenizer.h"

#include <fmt/format.h>

#include <optional>

namespace vorpane {

bool root_declares_drawingml_prefix(std::string_view part) {
  XmlPullReader reader(part);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
    for (const XmlAttribute& attribute : event->attributes) {
      if (attribute.name == "xmlns:a") return true;
    }
    // Only the root counts, so a declaration on a nested element is not seen.
    return false;
  }
  return false;
}

std::string drawingml_prefix_declaration(bool root_declares) {
  return root_declares ? std::string() : fmt::format(" xmlns:a=\"{}\"", kDrawingMlNamespace);
}

}  // namespace vorpane
