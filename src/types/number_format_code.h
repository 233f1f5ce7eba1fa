// The parsed form of a number-format code (number_format.h): sections of tokens, each section's
// digit layout worked out once so that applying it to a number only walks the tokens.
#pragma once

#include "types/number_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {

enum class FormatTokenKind : uint8_t {
  Literal,      // text shown as it is
  Digit,        // a 0, # or ? placeholder; role and index say which digit it shows
  Point,        // the decimal point
  Exponent,     // the E of the scientific notation as written, with its sign when one follows it
                // directly (text holds "E+", "e-", or "E" alone; width 1 when the sign stands
                // further on as an ExponentSign, after literal text: "0.0E|+0")
  ExponentSign, // the + or - of an exponent written apart from its E (text holds it)
  FractionBar,  // the "/" between numerator and denominator
  Denominator,  // a fixed denominator written as digits ("16")
  General,      // the General format inside a section
  TextValue,    // @ (and VBA's &): the text, or in VBA one character of it; placeholder says which
  TextCase,     // VBA's < or > (placeholder holds it): the text shown in lower or upper case
  TextFillLeft, // VBA's !: character placeholders fill from the left
  Year2, Year4,
  Month, Month2, MonthAbbr, MonthName, MonthLetter,
  Day, Day2, DayAbbr, DayName,
  // VBA's calendar codes that a worksheet does not know: q, w, ww and y alone.
  Quarter, WeekdayNumber, WeekOfYear, DayOfYear,
  Hour, Hour2, Minute, Minute2, Second, Second2,
  SecondFraction,  // the .0, .00, .000 after seconds; width digits
  AmPm,            // text holds the code as written: "AM/PM", "am/pm", "A/P", "a/p"
  ElapsedHours, ElapsedMinutes, ElapsedSeconds,  // [h] [mm] [ss]; width is the letter count
};

enum class DigitRole : uint8_t { Whole, Fraction, Exponent, Numerator, Denominator, FractionWhole };

struct FormatToken {
  FormatTokenKind kind = FormatTokenKind::Literal;
  DigitRole role = DigitRole::Whole;
  char placeholder = '0';  // 0, # or ?
  uint32_t index = 0;      // the placeholder's position among those of its role, from the left
  uint16_t width = 0;
  std::string text;
};

enum class ConditionOp : uint8_t { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

struct FormatSection {
  std::vector<FormatToken> tokens;
  ConditionOp condition = ConditionOp::None;
  double condition_value = 0;
  bool is_date = false;       // holds a date or time code
  bool has_text = false;      // holds @ (in VBA also &, <, > or !)
  bool char_placeholders = false;  // VBA: each @ or & shows one character of the text
  bool fill_from_left = false;     // VBA's !: the placeholders take the text from its first character
  char text_case = 0;              // VBA's < (lower case) or > (upper case); 0 keeps the case
  bool has_digits = false;    // holds a digit placeholder
  bool has_general = false;
  bool elapsed_only = false;  // times without a date: [h]:mm, mm:ss
  bool has_elapsed = false;   // an [h], [m] or [s] code, which counts a negative time with a minus
  bool twelve_hour = false;   // AM/PM or A/P present
  uint32_t whole_digits = 0;
  uint32_t fraction_digits = 0;
  uint32_t exponent_digits = 0;
  uint32_t numerator_digits = 0;
  uint32_t denominator_digits = 0;
  uint32_t fraction_whole_digits = 0;
  uint16_t second_decimals = 0;
  bool grouping = false;
  bool scientific = false;
  bool fraction = false;
  bool engineering = false;   // scientific with # in the whole part: the exponent a multiple of it
  int32_t scale = 0;          // powers of ten: +2 per %, -3 per trailing comma
  int64_t fixed_denominator = 0;
};

struct ParsedNumberFormat {
  std::vector<FormatSection> sections;  // the number sections, at most three
  std::optional<FormatSection> text_section;
  bool has_conditions = false;
  // A named VBA format that is not a code: Yes/No, True/False, On/Off, General Date.
  enum class Named : uint8_t { None, YesNo, TrueFalse, OnOff, GeneralDate } named = Named::None;
};

}  // namespace vorpane
