// The built-in scalar types a variable may be declared with, in one byte, so that a store into a
// declared variable tells at once whether its value needs converting (declared_types.h converts).
#pragma once

#include <cstdint>

namespace vorpane {

// None stands for no declared type, Variant, Object and every name that is not a built-in scalar.
enum class ScalarType : uint8_t {
  None = 0,
  Byte,
  Integer,
  Long,
  LongLong,
  Single,
  Double,
  Decimal,
  Currency,
  Date,
  String,
  Boolean,
};
inline constexpr int kScalarTypeCount = 12;

// The ranges of the integer types narrower than 64 bits.
inline constexpr int64_t kByteLow = 0;
inline constexpr int64_t kByteHigh = 255;
inline constexpr int64_t kIntegerLow = -32'768;
inline constexpr int64_t kIntegerHigh = 32'767;
inline constexpr int64_t kLongLow = -2'147'483'648LL;
inline constexpr int64_t kLongHigh = 2'147'483'647LL;

// The Integers a variable of each type keeps as they are, by type: every one without a type (and
// for LongLong), the type's range for the narrower integer types, none (low above high) for the
// types that convert an Integer. One table lookup on the counter and Integer store paths.
struct IntegerRange {
  int64_t low;
  int64_t high;
};
inline constexpr int64_t kInt64Low = INT64_MIN;
inline constexpr int64_t kInt64High = INT64_MAX;
inline constexpr IntegerRange kIntegersKept[kScalarTypeCount] = {
    {kInt64Low, kInt64High},     // None
    {kByteLow, kByteHigh},       // Byte
    {kIntegerLow, kIntegerHigh}, // Integer
    {kLongLow, kLongHigh},       // Long
    {kInt64Low, kInt64High},     // LongLong
    {1, 0},                      // Single
    {1, 0},                      // Double
    {1, 0},                      // Decimal
    {1, 0},                      // Currency
    {1, 0},                      // Date
    {1, 0},                      // String
    {1, 0},                      // Boolean
};
[[nodiscard]] constexpr bool keeps_integer(ScalarType t, int64_t v) noexcept {
  const IntegerRange& r = kIntegersKept[static_cast<uint8_t>(t)];
  return v >= r.low && v <= r.high;
}

// The types that keep every Float as it is (no rounding to a number of places, no range: a Single
// overflows past its range, so it is not one of them).
[[nodiscard]] constexpr bool is_float_scalar(ScalarType t) noexcept {
  return t == ScalarType::Double || t == ScalarType::Decimal;
}

// What a declaration says about the values stored in a variable: nothing, the type of the
// variable itself (Dim n As Long), or the type of the elements of the array it holds
// (Dim a(3) As Long, whose whole-array stores are left as they are).
struct DeclaredType {
  ScalarType scalar = ScalarType::None;
  bool elements = false;
  // A Const of the procedure: its value was fixed when it was declared, and nothing may store
  // into it (a ByRef argument gets a copy).
  bool constant = false;

  // A store into the variable itself converts.
  [[nodiscard]] constexpr bool of_variable() const noexcept { return scalar != ScalarType::None && !elements; }
  // A store into one of its elements converts.
  [[nodiscard]] constexpr bool of_elements() const noexcept { return scalar != ScalarType::None && elements; }
  friend constexpr bool operator==(DeclaredType, DeclaredType) = default;
};

}  // namespace vorpane
