// Unicode case mapping: the simple one-to-one mappings of single code points and the full mappings
// of whole texts (which may change a text's length: "ß" upper-cases to "SS").
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

// Simple case mappings; a code point without a mapping maps to itself.
char32_t unicode_simple_lower(char32_t c);
char32_t unicode_simple_upper(char32_t c);

// Full lower-case mapping of a UTF-8 text: the simple mappings, U+0130 to "i" + U+0307, and a
// capital sigma that ends a word to the final form U+03C2. Bytes that are not valid UTF-8 are kept
// as they are. Pure ASCII takes a byte-wise path.
std::string unicode_to_lower(std::string_view text);
// Full upper-case mapping of a UTF-8 text: the simple mappings plus the unconditional expansions
// ("ß" to "SS", ligatures, Greek letters with iota subscript, ...). Invalid bytes are kept.
std::string unicode_to_upper(std::string_view text);

}  // namespace vorpane
