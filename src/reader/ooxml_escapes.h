// The "_xHHHH_" escape of spreadsheet text: characters that XML cannot hold (a carriage return kept
// as such, control characters) are written as "_x" four hexadecimal digits "_", and "_x005F_" is the
// underscore that protects a literal "_x…_" text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// Whether the text may hold an escape at all (contains "_x").
bool has_ooxml_escape(std::string_view text);
// The code unit (0 to 0xFFFF) of the escape that starts at text[i], or -1 when none does.
int32_t ooxml_escape_at(std::string_view text, size_t i);
// Decodes every escape of text[from..] in place, left to right in one pass (a decoded character is
// never read again, so "_x005F_x0041_" gives "_x0041_"). A high and a low surrogate escape in a
// row become one character; a lone surrogate escape stays as written.
void decode_ooxml_escapes(std::string& text, size_t from = 0);

}  // namespace vorpane
