// CONVERT's unit table, for direct use and tests.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vorpane {

// One unit: its category text ("length" ... "force"), its size in the category's base unit, and
// the offset added before scaling (non-zero only for Fahrenheit and kelvin).
struct ConvertUnit {
  std::string_view category;
  double factor = 1;
  double offset = 0;
};

struct ConvertUnitRow {
  ConvertUnit unit;
  std::span<const std::string_view> names;  // synonyms, lower-case
};

// The table's rows in order (206 names over 13 categories).
std::span<const ConvertUnitRow> convert_unit_rows();

// ASCII letters lower-cased and every "^" deleted, then an exact match of one name; nothing else
// is normalised (a blank anywhere matches no unit).
std::optional<ConvertUnit> convert_unit_lookup(std::string_view text);

}  // namespace vorpane
