// The euro conversion table of EUROCONVERT, for other callers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorpane {

struct EuroRate {
  double units_per_euro = 0;
  uint8_t decimals = 0;  // calculation decimals of the currency
};

// The code upper-cased in ASCII only, then looked up exactly among the 14 codes of the table
// (BEF, LUF, DEM, ESP, FRF, IEP, ITL, NLG, ATS, PTE, FIM, GRD, SIT, EUR); nothing for any other text.
std::optional<EuroRate> euro_conversion_rate(std::string_view code);

}  // namespace vorpane
