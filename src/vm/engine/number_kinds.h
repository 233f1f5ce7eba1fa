// The VBA type a number carries (Value::number_kind): a Long, an Integer and a Byte are all
// Integers in a Value, a Double, a Single and a Currency all Floats, so the byte beside the number
// says which one it was made as. It decides TypeName and VarType, and the width that arithmetic on
// declared types checks: Integer * Integer is an Integer, and 200 * 200 overflows.
#pragma once

#include "types/result.h"
#include "types/value.h"
#include "vm/engine/scalar_type.h"

#include <array>
#include <cstdint>

namespace vorpane {

// The kinds are numbered as the scalar types they name (Byte 1 to Currency 8). Plain (0) is a
// number made without one: an Integer that reads as a Long (Len, InStr, Count), a Float that reads
// as a Double.
inline constexpr uint8_t kKindPlain = 0;
inline constexpr uint8_t kKindByte = static_cast<uint8_t>(ScalarType::Byte);
inline constexpr uint8_t kKindInteger = static_cast<uint8_t>(ScalarType::Integer);
inline constexpr uint8_t kKindLong = static_cast<uint8_t>(ScalarType::Long);
inline constexpr uint8_t kKindLongLong = static_cast<uint8_t>(ScalarType::LongLong);
inline constexpr uint8_t kKindSingle = static_cast<uint8_t>(ScalarType::Single);
inline constexpr uint8_t kKindDouble = static_cast<uint8_t>(ScalarType::Double);
inline constexpr uint8_t kKindDecimal = static_cast<uint8_t>(ScalarType::Decimal);
inline constexpr uint8_t kKindCurrency = static_cast<uint8_t>(ScalarType::Currency);
// Set on an integer result of arithmetic on a Variant (an undeclared variable, a call's result):
// such a result widens (Byte to Integer to Long to Double) where the same operation on declared
// types and literals overflows.
inline constexpr uint8_t kKindVariant = 0x80;
inline constexpr uint8_t kKindMask = 0x7F;

// The kind a store into a variable of the type gives its number (Plain for the other types).
[[nodiscard]] constexpr uint8_t number_kind_of(ScalarType t) noexcept {
  return static_cast<uint8_t>(t) <= kKindCurrency ? static_cast<uint8_t>(t) : kKindPlain;
}

// The width rank of an integer kind (Byte 1, Integer 2, Long 3, LongLong 4; Plain ranks as a
// Long); 0 for the other kinds.
inline constexpr std::array<uint8_t, 128> kIntegerRank = [] {
  std::array<uint8_t, 128> r{};
  r[kKindPlain] = 3;
  r[kKindByte] = 1;
  r[kKindInteger] = 2;
  r[kKindLong] = 3;
  r[kKindLongLong] = 4;
  return r;
}();
// By rank: the kind and its range.
inline constexpr uint8_t kRankKind[5] = {kKindPlain, kKindByte, kKindInteger, kKindLong, kKindLongLong};
inline constexpr int64_t kRankLow[5] = {0, kByteLow, kIntegerLow, kLongLow, INT64_MIN};
inline constexpr int64_t kRankHigh[5] = {0, kByteHigh, kIntegerHigh, kLongHigh, INT64_MAX};

enum class IntegerKindOutcome : uint8_t { Fits, Overflow, NotIntegers };

// The kind of r, the exact +, - or * of two integer operands of kinds ka and kb: the wider of the
// two. Past its range, declared operands (`declared`: literals and declared variables on both
// sides) overflow, Variant operands widen to the narrowest kind that holds r (Integer, Long, else
// Double). NotIntegers when an operand is of a floating kind (a whole Double).
[[gnu::always_inline]] inline IntegerKindOutcome integer_result_kind(uint8_t ka, uint8_t kb, bool declared, int64_t r,
                                                                     uint8_t& kind) noexcept {
  const uint8_t ra = kIntegerRank[ka & kKindMask];
  const uint8_t rb = kIntegerRank[kb & kKindMask];
  if (ra == 0 || rb == 0) return IntegerKindOutcome::NotIntegers;
  const uint8_t rank = ra > rb ? ra : rb;
  const uint8_t variant = declared ? 0 : kKindVariant;
  if (r >= kRankLow[rank] && r <= kRankHigh[rank]) {
    kind = static_cast<uint8_t>(kRankKind[rank] | variant);
    return IntegerKindOutcome::Fits;
  }
  if (declared) return IntegerKindOutcome::Overflow;
  kind = static_cast<uint8_t>((r >= kIntegerLow && r <= kIntegerHigh ? kKindInteger
                               : r >= kLongLow && r <= kLongHigh   ? kKindLong
                                                                    : kKindDouble) |
                              kKindVariant);
  return IntegerKindOutcome::Fits;
}

// The kind of an integer literal as written: an Integer when it fits one, else a Long, else a
// Double; a type character (200&) names its own.
[[nodiscard]] constexpr uint8_t literal_kind(int64_t v, uint8_t suffix) noexcept {
  if (suffix != 0) return suffix;
  if (v >= kIntegerLow && v <= kIntegerHigh) return kKindInteger;
  return v >= kLongLow && v <= kLongHigh ? kKindLong : kKindDouble;
}

// The kind an operand brings to arithmetic: a number its own (Plain as Long or Double by its tag),
// a Boolean or Empty an Integer, a text a Double; 0xFF for anything else (a date, an error).
[[nodiscard]] inline uint8_t operand_kind(const Value& v) noexcept {
  switch (v.tag()) {
    case ValueTag::Integer: {
      const uint8_t k = v.number_kind() & kKindMask;
      return k == kKindPlain ? kKindLong : k;
    }
    case ValueTag::Float: {
      const uint8_t k = v.number_kind() & kKindMask;
      return k == kKindPlain ? kKindDouble : k;
    }
    case ValueTag::Boolean:
    case ValueTag::Empty:
      return kKindInteger;
    case ValueTag::Str:
      return kKindDouble;
    default:
      return 0xFF;
  }
}

// The kind of a +, - or * result whose operands have the kinds a and b (operand_kind), by VBA's
// order of precision: Byte, Integer, Long, Single, Currency, Double, Decimal; a Long with a Single
// gives a Double.
inline constexpr uint8_t kKindPrecision[9] = {0, 1, 2, 3, 4, 5, 7, 8, 6};  // by kind: Byte .. Currency
[[nodiscard]] inline uint8_t wider_kind(uint8_t a, uint8_t b) noexcept {
  if (a == kKindDouble || b == kKindDouble) return kKindDouble;  // the common case: a cell's number
  if (a == 0xFF || b == 0xFF) return kKindPlain;
  if ((a == kKindLong && b == kKindSingle) || (a == kKindSingle && b == kKindLong)) return kKindDouble;
  return kKindPrecision[a] >= kKindPrecision[b] ? a : b;
}

// The kind of \ and Mod: an Integer from Bytes and Integers, else a Long.
[[nodiscard]] inline uint8_t integer_division_kind(uint8_t a, uint8_t b) noexcept {
  const bool narrow = (a == kKindByte || a == kKindInteger) && (b == kKindByte || b == kKindInteger);
  if (!narrow) return kKindLong;
  return a == kKindByte && b == kKindByte ? kKindByte : kKindInteger;
}

// A cell's value as VBA reads it: a number in a cell is a Double, whole or not.
[[nodiscard]] inline Value cell_value_for_vba(Value v) noexcept {
  if (v.is_integer()) v.set_number_kind(kKindDouble);
  return v;
}
[[nodiscard]] inline Result<Value> cell_value_for_vba(Result<Value> v) noexcept {
  if (v && v->is_integer()) v->set_number_kind(kKindDouble);
  return v;
}

// A number with the kind; anything else unchanged.
[[nodiscard]] inline Value with_number_kind(Value v, uint8_t kind) noexcept {
  if (v.is_integer() || v.is_float()) v.set_number_kind(kind);
  return v;
}

}  // namespace vorpane
