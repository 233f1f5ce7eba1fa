#include "reader/part_numbers.h"

#include "types/coercion.h"

namespace vorpane {

std::optional<double> parse_part_float(std::string_view text) {
  // Most cell values are short plain integers: read those directly (exact below 2^53).
  if (!text.empty() && text.size() <= 15) {
    uint64_t value = 0;
    bool digits_only = true;
    for (char c : text) {
      if (c < '0' || c > '9') {
        digits_only = false;
        break;
      }
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits_only) return static_cast<double>(value);
  }
  return parse_float_strict(text);
}

}  // namespace vorpane
