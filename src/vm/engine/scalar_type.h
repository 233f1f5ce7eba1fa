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

// The types whose values are Floats as they are (no rounding to a number of places).
[[nodiscard]] constexpr bool is_float_scalar(ScalarType t) noexcept {
  return t == ScalarType::Single || t == ScalarType::Double || t == ScalarType::Decimal;
}

// What a declaration says about the values stored in a variable: nothing, the type of the
// variable itself (Dim n As Long), or the type of the elements of the array it holds
// (Dim a(3) As Long, whose whole-array stores are left as they are).
struct DeclaredType {
  ScalarType scalar = ScalarType::None;
  bool elements = false;

  // A store into the variable itself converts.
  [[nodiscard]] constexpr bool of_variable() const noexcept { return scalar != ScalarType::None && !elements; }
  // A store into one of its elements converts.
  [[nodiscard]] constexpr bool of_elements() const noexcept { return scalar != ScalarType::None && elements; }
  friend constexpr bool operator==(DeclaredType, DeclaredType) = default;
};

}  // namespace vorpane
