// Small values the worksheet-function families share: the error values they return most, and
// 2^63 as a double, the bound at which whole-number arguments saturate.
#pragma once

#include "types/value.h"

namespace vorpane {

inline Value num_error() { return Value::error(ErrorCode::Num); }
inline Value value_error() { return Value::error(ErrorCode::Value); }
inline Value real(double x) { return Value::number(x); }

inline constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace vorpane
