#include "reader/part_numbers.h"

#include "types/coercion.h"

namespace vorpane {

std::optional<double> parse_part_float(std::string_view text) {
  // Most cell values are short plain numbers: "-"? digits ("." digits)? with at most 15 digits in all
  // is read directly. The digits as a whole number are exact in a double (below 2^53), and so is a
  // power of ten up to 10^22, so their quotient is the nearest double to the text, as the general
  // reading gives it.
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t digits_start = i;
  if (text.size() - digits_start <= 16) {
    uint64_t value = 0;
    size_t point = std::string_view::npos;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<uint64_t>(c - '0');
      } else if (c == '.' && point == std::string_view::npos) {
        point = i;
      } else {
        break;
      }
    }
    const size_t length = text.size() - digits_start;
    const bool plain = i == text.size() &&
                       (point == std::string_view::npos ? length >= 1 && length <= 15
                                                        : point > digits_start && point + 1 < text.size());
    if (plain) {
      const double whole = static_cast<double>(value);
      const double x = point == std::string_view::npos ? whole : whole / kPartPowersOfTen[text.size() - point - 1];
      return digits_start == 1 ? -x : x;
    }
  }
  return parse_float_strict(text);
}

}  // namespace vorpane
