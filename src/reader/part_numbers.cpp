#include "reader/part_numbers.h"

#include "types/coercion.h"

#include <charconv>
#include <system_error>

namespace vorpane {

namespace part_number_detail {

std::optional<double> read_long_decimal(std::string_view text) {
  const bool negative = text.front() == '-';
  const std::string_view body = text.substr(negative ? 1 : 0);
  double value = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Never out of range for such a text; anything unforeseen goes the general way.
  if (error != std::errc() || end != body.data() + body.size()) return parse_float_strict(text);
  return negative ? -value : value;
}

}  // namespace part_number_detail

std::optional<double> parse_part_float(std::string_view text) {
  // Most numbers in the parts are short: read exactly by one multiplication or division.
  part_number_detail::ShortDecimal d;
  switch (part_number_detail::read_short_decimal(text, d)) {
    case part_number_detail::ShortReading::Exact: {
      const double x = part_number_detail::short_decimal_magnitude(d);
      return d.negative ? -x : x;
    }
    case part_number_detail::ShortReading::Long:
      return part_number_detail::read_long_decimal(text);
    case part_number_detail::ShortReading::Other:
      break;
  }
  return parse_float_strict(text);
}

}  // namespace vorpane
