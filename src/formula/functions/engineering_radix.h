// The digit texts of the radix functions, for direct use and tests.
#pragma once

#include "types/value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorpane {

// The value's text, trimmed: an optional "-", then 1 to 10 digits below the radix (2, 8 or 16,
// letters in either case); ten digits starting at half the radix or more are a two's complement of
// the radix's width (10, 30 or 40 bits). Nothing for any other text or a value out of range.
std::optional<int64_t> parse_radix_digits(const Value& value, int radix);

// The digits of a number within the radix's range (negative ones as the ten-digit two's
// complement), upper-case, padded with "0" to `places` (1 to 10, at least the digit count; a
// negative number ignores places). Nothing when the number or the places do not fit.
std::optional<std::string> format_radix_digits(int64_t number, int radix, std::optional<int64_t> places);

}  // namespace vorpane
