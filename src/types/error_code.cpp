#include "types/error_code.h"

#include <array>

namespace vorpane {
namespace {

// Indexed by the code's number.
constexpr std::array<std::string_view, kErrorCodeCount> kTexts = {
    "#DIV/0!", "#N/A", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!", "#SPILL!", "#CALC!",
};
constexpr std::array<std::string_view, kErrorCodeCount> kNames = {
    "DivZero", "NA", "Value", "Ref", "Name", "Num", "Null", "Spill", "Calc",
};

size_t code_index(ErrorCode code) {
  auto i = static_cast<size_t>(code);
  // A byte outside the codes cannot be made through the API; map it to #VALUE! rather than
  // read past the table.
  return i < kTexts.size() ? i : static_cast<size_t>(ErrorCode::Value);
}

}  // namespace

std::string_view error_code_text(ErrorCode code) { return kTexts[code_index(code)]; }

std::string_view error_code_name(ErrorCode code) { return kNames[code_index(code)]; }

std::optional<ErrorCode> parse_error_literal(std::string_view text) {
  for (size_t i = 0; i < kTexts.size(); ++i) {
    if (kTexts[i] == text) return static_cast<ErrorCode>(i);
  }
  return std::nullopt;
}

}  // namespace vorpane
