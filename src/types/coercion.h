// The spreadsheet-side conversions every worksheet function uses. VBA has its own conversions
// (True is -1 there, 1 here).
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// The failure of an ordering comparison that meets NaN, in formulas and in VBA alike.
inline constexpr char kMsgCompareNaN[] = "Cannot compare NaN values";

// Fails with "Cannot convert '{}' to a number", the error's own text, "Cannot convert array to
// number" or "Cannot convert record to number".
Result<double> formula_value_to_number(const Value& v);
std::string formula_value_to_text(const Value& v);
bool formula_value_is_truthy(const Value& v);
// Loose, symmetric equality for matching and lookups.
bool formula_values_equal(const Value& a, const Value& b);
std::vector<Value> value_into_values(Value v);
Value values_into_value(std::vector<Value> values);

// Shortest round-trip decimal in plain positional notation ("3", "2.5", "1e20" as twenty-one
// digits, "NaN", "inf", "-inf", "-0").
std::string float_text(double v);
// The most bytes that text takes: "-0." and 323 zeros before the 17 digits of the smallest
// subnormal, or the 309 digits of the largest double.
inline constexpr size_t kFloatTextMaxSize = 352;
// The same text written at `out`, which must have kFloatTextMaxSize bytes of room, without
// allocating; returns the end of the text.
char* write_float_text(char* out, double v);
// The same digits as a diagnostic shows them: always a fractional part or an exponent ("1.0",
// "2.5", "-0.0"), the exponent form from 1e16 upward and below 1e-4 ("1e16", "1.5e-5").
std::string float_debug_text(double v);
// The standard decimal floating-point syntax, whole text, no trimming; nothing when it does not read.
std::optional<double> parse_float_strict(std::string_view text);

}  // namespace vorpane
