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
// By rank (the integer kinds are numbered by their rank): the range.
inline constexpr int64_t kRankLow[5] = {0, kByteLow, kIntegerLow, kLongLow, INT64_MIN};
inline constexpr int64_t kRankHigh[5] = {0, kByteHigh, kIntegerHigh, kLongHigh, INT64_MAX};

// The kind of an integer literal as written: an Integer when it fits one, else a Long, else a
// Double; a type character (200&) names its own. The parser records it as the literal's suffix,
// so that a parsed literal answers with one test.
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

// The kind of a +, - or * of two integer-valued operands of the kinds a and b (Plain a Long) at
// least one of which is a floating kind (a whole Single, Currency or Decimal). Out of line: rare.
[[gnu::noinline]] inline uint8_t mixed_floating_kind(uint8_t a, uint8_t b) noexcept {
  auto own = [](uint8_t k) -> uint8_t {
    k &= kKindMask;
    return k == kKindPlain ? kKindLong : k;
  };
  return wider_kind(own(a), own(b));
}

// An integer operand of +, - or * as the interpreter's fast path carries it: the kind its value
// keeps, its rank (the kind's width: Byte 1, Integer 2, Long 3, LongLong 4, Plain as a Long;
// kRankDouble for a whole Double, kRankOtherFloat for the other floating kinds), and whether it is
// a Variant (an undeclared variable, a call's result, arithmetic on either: it widens past its
// range) or declared (a literal, a variable declared with an integer type, arithmetic on those: it
// overflows). The ranks order the kinds as the result of two operands takes the wider.
struct IntegerOperand {
  uint8_t kind = kKindPlain;
  uint8_t rank = 0;
  bool variant = false;
};
inline constexpr uint8_t kRankLongLong = 4;
inline constexpr uint8_t kRankDouble = 6;
inline constexpr uint8_t kRankOtherFloat = 7;
// By kind, the Variant mark included.
inline constexpr std::array<uint8_t, 256> kOperandRank = [] {
  std::array<uint8_t, 256> r{};
  r.fill(kRankOtherFloat);
  for (uint8_t k = 0; k < 5; ++k) r[k] = r[k | kKindVariant] = kIntegerRank[k];
  r[kKindDouble] = r[kKindDouble | kKindVariant] = kRankDouble;
  return r;
}();
[[nodiscard]] inline IntegerOperand integer_operand(uint8_t kind, bool variant) noexcept {
  return {kind, kOperandRank[kind], variant};
}

// Whether r, a whole number below 2^53, keeps the kind of the rank: an integer kind within its
// range (a Long, the most common, tested directly), a whole Double always.
[[gnu::always_inline]] inline bool rank_holds(int64_t r, uint8_t rank) noexcept {
  if (rank == kKindLong) [[likely]] return r == static_cast<int32_t>(r);
  if (rank == kRankDouble) return true;
  return rank <= kRankLongLong && r >= kRankLow[rank] && r <= kRankHigh[rank];
}

enum class IntegerKindOutcome : uint8_t { Fits, Overflow };

// The operand r is, the exact +, - or * of the integer operands a and b: of the wider of their
// kinds. Past its range, declared operands overflow; Variant operands widen to the narrowest kind
// that holds r (Integer, Long, else Double). An operand of a floating kind (a whole Double) makes
// the result of the floating kind.
[[gnu::always_inline]] inline IntegerKindOutcome integer_result(IntegerOperand a, IntegerOperand b, int64_t r,
                                                                IntegerOperand& out) noexcept {
  const uint8_t rank = a.rank > b.rank ? a.rank : b.rank;
  const bool variant = a.variant || b.variant;
  if (rank <= kRankLongLong) [[likely]] {
    if (rank_holds(r, rank)) [[likely]] {
      out = {static_cast<uint8_t>(rank | (variant ? kKindVariant : 0)), rank, variant};
      return IntegerKindOutcome::Fits;
    }
    if (!variant) return IntegerKindOutcome::Overflow;
    const uint8_t widened = r >= kIntegerLow && r <= kIntegerHigh ? kKindInteger
                            : r >= kLongLow && r <= kLongHigh    ? kKindLong
                                                                 : kKindDouble;
    out = integer_operand(static_cast<uint8_t>(widened | kKindVariant), true);
    return IntegerKindOutcome::Fits;
  }
  out = integer_operand(rank == kRankDouble ? kKindDouble : mixed_floating_kind(a.kind, b.kind), true);
  return IntegerKindOutcome::Fits;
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
