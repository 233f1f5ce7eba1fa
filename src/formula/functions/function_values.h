// Small values the worksheet-function families share: the error values they return most, and
// 2^63 as a double, the bound at which whole-number arguments saturate.
#pragma once

#include "types/value.h"

#include <cmath>

namespace vorpane {

inline Value num_error() { return Value::error(ErrorCode::Num); }
inline Value value_error() { return Value::error(ErrorCode::Value); }
inline Value real(double x) { return Value::number(x); }
// A result that must be a finite number: an infinity or NaN (an overflow, a pole) is #NUM!.
inline Value finite_or_num(double x) { return std::isfinite(x) ? Value::number(x) : num_error(); }

inline constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace vorpane
