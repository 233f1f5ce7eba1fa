// CONVERT's unit table, for direct use and tests.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vorpane {

// One unit: its category text ("mass", "distance" ... "speed"), its size in the category's base
// unit, and the offset added before scaling (non-zero only for the temperature scales, whose base
// is the degree Celsius).
struct ConvertUnit {
  std::string_view category;
  double factor = 1;
  double offset = 0;
};

// Which prefixes a unit takes: none, the decimal ones (Y, Z, E, P, T, G, M, k, h, da or e, d, c,
// m, u, n, p, f, a, z, y), or those and the binary ones (Yi ... ki) as bits and bytes do.
enum class UnitPrefixes : unsigned char { None, Decimal, DecimalAndBinary };

struct ConvertUnitRow {
  ConvertUnit unit;
  std::span<const std::string_view> names;  // synonyms, exact texts
  UnitPrefixes prefixes = UnitPrefixes::None;
  int power = 1;  // a prefix counts squared for an area, cubed for a volume ("km2" is 1e6 m2)
};

// The table's rows in order.
std::span<const ConvertUnitRow> convert_unit_rows();

// A unit name as the table writes it (names are case-sensitive, nothing trimmed), or a prefix
// followed by the name of a unit that takes that prefix. A name of its own wins over a prefixed
// reading ("mi" is the mile, "min" the minute, "mm" the millimetre, "Mm" the megametre).
std::optional<ConvertUnit> convert_unit_lookup(std::string_view text);

}  // namespace vorpane
