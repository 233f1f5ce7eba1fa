// The spreadsheet error values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorpane {

// Numbers are fixed: text tables are indexed by them.
enum class ErrorCode : uint8_t {
  DivZero = 0,  // #DIV/0!
  NA = 1,       // #N/A
  Value = 2,    // #VALUE!
  Ref = 3,      // #REF!
  Name = 4,     // #NAME?
  Num = 5,      // #NUM!
  Null = 6,     // #NULL!
  Spill = 7,    // #SPILL!: an array result could not be spread over the cells it needs
  Calc = 8,     // #CALC!: an array result with no elements
};

inline constexpr int kErrorCodeCount = 9;

// "#DIV/0!", "#N/A", ...
std::string_view error_code_text(ErrorCode code);
// "DivZero", "NA", ... as debug output names them.
std::string_view error_code_name(ErrorCode code);
// Exactly one of the texts (case-sensitive, no surrounding spaces) gives its code.
std::optional<ErrorCode> parse_error_literal(std::string_view text);

}  // namespace vorpane
