#include "reader/part_numbers.h"

#include "types/coercion.h"

namespace vorpane {

std::optional<double> parse_part_float(std::string_view text) {
  // Most numbers in the parts are short: read exactly by one multiplication or division.
  if (part_number_detail::ShortDecimal d; part_number_detail::read_short_decimal(text, d)) {
    const double x = part_number_detail::short_decimal_magnitude(d);
    return d.negative ? -x : x;
  }
  return parse_float_strict(text);
}

}  // namespace vorpane
