// The text a Dictionary key shows when the keys are enumerated. A Dictionary stores each key as
// typed key text (a type letter, ":", the key's text), so that keys of different types stay
// distinct; enumeration gives back the part after the type.
#pragma once

#include <string_view>

namespace vorpane {

// The text after the first ":"; a text without one is returned whole.
std::string_view text_after_colon(std::string_view text);

}  // namespace vorpane
