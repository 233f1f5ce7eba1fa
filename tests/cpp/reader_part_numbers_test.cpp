// Numbers as the parts write them: the short readings must give exactly what the general, correctly
// rounded reading gives (the same double, sign of zero included, and so the same cell value), and leave
// every text they do not take to it.
#include "reader/part_numbers.h"
#include "types/coercion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace vorpane {
namespace {

// Empty when both readings agree on `text`, else what differs.
std::string disagreement(const std::string& text) {
  const std::optional<double> general = parse_float_strict(text);
  const std::optional<double> quick = parse_part_float(text);
  if (quick.has_value() != general.has_value()) return "parse_part_float accepts differently";
  if (quick && std::bit_cast<uint64_t>(*quick) != std::bit_cast<uint64_t>(*general)) {
    return "parse_part_float gives another double";
  }
  Value cell;
  if (!parse_part_plain_number(text, cell)) return {};
  if (!general) return "parse_part_plain_number takes a text the general reading refuses";
  const Value expected = part_number_value(*general);
  if (value_debug_text(cell) != value_debug_text(expected)) {
    return "cell value " + value_debug_text(cell) + " instead of " + value_debug_text(expected);
  }
  if (cell.is_float() && std::bit_cast<uint64_t>(cell.as_float()) != std::bit_cast<uint64_t>(expected.as_float())) {
    return "another double in the cell";
  }
  return {};
}

TEST(PartNumbers, ShortReadingsAgreeWithTheGeneralReading) {
  const char* const texts[] = {
      // whole numbers, around 2^53 and 2^63, and with more digits than a 64-bit number holds
      "0", "-0", "7", "007", "-7", "123456", "999999999999999", "9007199254740991", "9007199254740992",
      "9007199254740993", "-9007199254740993", "9223372036854775807", "9223372036854775808",
      "-9223372036854775808", "-9223372036854775809", "9999999999999999999", "18446744073709551615",
      "18446744073709551616", "00000000000000000001", "0000000000000000001",
      // decimals, short and long, whole ones, and mantissas around 2^53
      "0.1", "0.25", "12.5", "-12.5", "1.0", "-0.0", "2.50", "-2.50", "0.3", "3.14159265358979",
      "0.30000000000000004", "1234.5678000000001", "900719925474099.1", "900719925474099.2",
      "9007199254740.993", "0.000000000000001", "0.0000000000000000000001", "0.00000000000000000000001",
      "1.000000000000000000", "99999999999999.9", "1.7976931348623157",
      // exponents: either letter, either sign, powers of ten at and past 10^22, whole results
      "1e5", "1E5", "1e+5", "1e-5", "1.5e-3", "-1.5E3", "1E3", "2.5e1", "1e0", "1e-0", "-0e5", "0e400",
      "1e22", "1e23", "9007199254740991e22", "9007199254740992e22", "1e-22", "1e-23", "123.456e-20",
      "4.5e15", "4.5e16", "9.2233720368547758e18", "9223372036854775808e0", "1e19", "1.2345678901234567E-5",
      "1e0005", "5e-324", "2.2250738585072014e-308", "4.9406564584124654e-324", "1e-400", "1.8e308", "1e999",
      // forms the short readings refuse, each left to the general reading
      "+1", "+1.5", "-", "", ".5", "5.", "-.5", "-5.", "1.2.3", "--1", "1..2", " 1", "1 ", "12a", "0x10",
      "1e", "1e+", "1e-", "e5", "1.e5", ".5e1", "1e5.5", "1,5", "inf", "-inf", "Infinity", "nan", "NaN",
      "1d5", "١"};
  for (const char* text : texts) EXPECT_EQ(disagreement(text), "") << '"' << text << '"';
}

TEST(PartNumbers, RandomTextsAgreeWithTheGeneralReading) {
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 17;
  };
  for (int n = 0; n < 300'000; ++n) {
    std::string text;
    if (next() % 4 == 0) text += '-';
    const uint64_t digits = 1 + next() % 21;
    for (uint64_t i = 0; i < digits; ++i) text += static_cast<char>('0' + next() % 10);
    const uint64_t shape = next() % 8;
    if (shape < 4) text.insert(text.size() - next() % (digits + 1), ".");
    if (shape >= 3 && shape < 6) {
      text += "eE"[next() % 2];
      const uint64_t sign = next() % 3;
      if (sign != 0) text += "+-"[sign - 1];
      text += std::to_string(next() % (next() % 2 == 0 ? 30 : 400));
    }
    const std::string problem = disagreement(text);
    ASSERT_EQ(problem, "") << '"' << text << '"';
  }
}

// Short texts of digits mixed with the bytes next to them ('/', ':'), signs, points, letters and bytes
// whose arithmetic carries into the next byte, for the readings that take eight bytes at once.
TEST(PartNumbers, ShortMixedTextsAgreeWithByteByByteReadings) {
  const auto unsigned_reference = [](std::string_view text) -> std::optional<uint64_t> {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
  };
  constexpr char kAlphabet[] = "0123456789012345678901234567890123456789.-+eE/: \xF9\xFA\xFF\x00";
  const std::string_view alphabet(kAlphabet, sizeof kAlphabet - 1);
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int n = 0; n < 200'000; ++n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    std::string text;
    const uint64_t length = 1 + (seed >> 50) % 10;
    for (uint64_t i = 0; i < length; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      text += alphabet[(seed >> 33) % alphabet.size()];
    }
    ASSERT_EQ(disagreement(text), "") << n;
    ASSERT_EQ(parse_part_unsigned<uint64_t>(text), unsigned_reference(text)) << n;
    const std::optional<uint64_t> narrow = unsigned_reference(text);
    ASSERT_EQ(parse_part_unsigned<uint32_t>(text),
              narrow && *narrow <= UINT32_MAX ? std::optional<uint32_t>(static_cast<uint32_t>(*narrow)) : std::nullopt)
        << n;
  }
}

TEST(PartNumbers, UnsignedReadingsKeepTheirRange) {
  EXPECT_EQ(parse_part_unsigned<uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(parse_part_unsigned<uint32_t>("4294967296"), std::nullopt);
  EXPECT_EQ(parse_part_unsigned<uint32_t>("999999999"), 999999999u);
  EXPECT_EQ(parse_part_unsigned<uint32_t>("+0000000000012"), 12u);
  EXPECT_EQ(parse_part_unsigned<uint64_t>("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(parse_part_unsigned<uint64_t>("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_part_unsigned<uint64_t>("9999999999999999999"), 9999999999999999999ull);
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "1a", "++1", "1.0"}) {
    EXPECT_EQ(parse_part_unsigned<uint64_t>(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_part_unsigned<uint32_t>(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace vorpane
