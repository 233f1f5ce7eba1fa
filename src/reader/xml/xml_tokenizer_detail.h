// For tests and the fuzz target only: the tokenizer without its fast paths for common tags, so that
// both can be compared event by event.
#pragma once

#include "reader/xml/xml_tokenizer.h"

#include <optional>

namespace vorpane::xml_detail {

std::optional<XmlEvent> xml_next_event_general(XmlPullReader& reader);

}  // namespace vorpane::xml_detail
