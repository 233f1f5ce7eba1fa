// The Thai number words of BAHTTEXT, for other callers and tests.
#pragma once

#include <cstdint>
#include <string>

namespace vorpane {

// Thai words of a whole number: groups of six digits from the most significant, each followed by
// "ล้าน" once per level; 0 is "ศูนย์".
std::string thai_number_words(uint64_t number);
// One group below 1,000,000 (0 gives the empty text); "เอ็ด" for a final one when the group is 10 or more.
std::string thai_words_below_million(uint64_t value);
// The group's words followed by "ล้าน" `level` times.
std::string thai_group_words(size_t level, uint64_t value);

}  // namespace vorpane
