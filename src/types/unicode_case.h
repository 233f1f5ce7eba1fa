// Full Unicode case mapping (one character may become several: "ß" upper-cases to "SS", "İ"
// lower-cases to "i" + U+0307). Tables are generated from the Unicode database by
// scripts/gen_unicode_case.py.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpane {

// Write the mapping of one code point (one to three code points) to `out` and return how many;
// a code point without a mapping maps to itself.
size_t unicode_upper_char(char32_t c, char32_t out[3]);
size_t unicode_lower_char(char32_t c, char32_t out[3]);

// Whole texts. Lower-casing gives a capital sigma that ends a word its final form (U+03C2). Bytes
// that are not valid UTF-8 are kept as they are; pure ASCII takes a byte-wise path.
std::string unicode_to_upper(std::string_view text);
std::string unicode_to_lower(std::string_view text);

}  // namespace vorpane
