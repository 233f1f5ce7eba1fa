// Full Unicode upper-case mapping (one character may become several: ß becomes SS).
#pragma once

#include "types/unicode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpane {

// Writes the upper-case mapping of `c` (one to three characters) to `out` and returns how many;
// a character without an upper-case form maps to itself.
size_t unicode_upper_char(char32_t c, char32_t out[3]);
// The text with every character replaced by its upper-case mapping; invalid UTF-8 decodes as
// utf8_next does (U+FFFD).
std::string unicode_upper(std::string_view text);

}  // namespace vorpane
