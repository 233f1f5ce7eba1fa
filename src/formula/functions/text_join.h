// One value as ARRAYTOTEXT writes it, for the item loop of formula/iteration_helpers.h.
#pragma once

#include "types/value.h"

#include <string>

namespace vorpane {

// A Str as itself (concise) or quoted with inner quotes doubled (strict); an Array as its
// elements' item texts joined by "," in either style; anything else as its value text.
std::string array_to_text_item(const Value& value, bool strict);

}  // namespace vorpane
